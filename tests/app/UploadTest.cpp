/*
 * Drives the upload to scales through the main window against ScalesSimulator instances, one per
 * registry row. start() seeds the given scales rows plus a fixed catalogue of three goods and four
 * operators, then starts the window; upload() presses the button. Afterwards sequence() reduces
 * each simulator's recorded requests to one line per request for comparison with kFullExchange,
 * received() reads back the bytes a simulator stored for one upload, and the fixture's registry()
 * reads scales columns. The tests cover per-unit documents, code checks, failures, redirects,
 * refusals before any request, the locked window during a pass and database faults.
 */
#include "MainFormFixture.h"
#include "OtherProgramLock.h"
#include "ScalesSimulator.h"
#include "app/MessageBox.h"
#include "app/sheets/ScalesSheet.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// The upload driven through the window against simulated units on loopback. The catalogue:
// three goods (one without a code) and four operators.
class UploadTest : public MainFormFixture {
protected:
    // Builds a scales row pointing at the simulator. lastDate starts as 'earlier' so a test can
    // tell whether a pass rewrote it, and usedForRegs is always 0.
    static QString unit(const ScalesSimulator& simulator, const char* used, const char* code,
                        const char* activeGoods)
    {
        return QStringLiteral(
                   "INSERT INTO scales (used, usedForRegs, connection, name, scalesCode, "
                   "activeGoods, lastDate) VALUES (%1, 0, '%2', 'x', '%3', '%4', 'earlier')")
            .arg(QString::fromLatin1(used), simulator.connection(), QString::fromUtf8(code),
                 QString::fromUtf8(activeGoods));
    }

    // Unit rows go in first, then the fixed catalogue: goods 101 and 102 plus a goods with an
    // empty code, and operators 1 to 4. The minGr value '1,5' exercises separator handling.
    void start(const QStringList& units)
    {
        QStringList statements = units;
        statements << QStringLiteral("INSERT INTO packTable (id, isDefault, code, name, "
                                     "nameLowerCase, minGr, maxGr, tareGr) "
                                     "VALUES (1, 0, '101', 'Сахар', 'сахар', '995', '1010', '5'), "
                                     "(2, 0, '102', 'Соль', 'соль', '1,5', '2000', '0'), "
                                     "(3, 0, '', 'Без кода', 'без кода', '10', '20', '1')")
                   << QStringLiteral(
                          "INSERT INTO operatorTable (code, name, pin) VALUES ('1', 'А', '11'), "
                          "('2', 'Б', '22'), ('3', 'В', '33'), ('4', 'Г', '44')");
        seedSql(statements);
        startWindow();
    }

    void upload() { find<QToolButton>(QStringLiteral("SaveToScalesButton"))->click(); }

    // Flattens each request to "METHOD path", adding " part filename contentType" for multipart
    // ones, e.g. "POST /set_packTable upload packTable.json application/json".
    static QStringList sequence(const ScalesSimulator& simulator)
    {
        QStringList lines;
        for (const QJsonObject& request : simulator.requests()) {
            QString line = request[QStringLiteral("method")].toString() + QLatin1Char(' ') +
                           request[QStringLiteral("path")].toString();
            if (request.contains(QStringLiteral("part"))) {
                line += QStringLiteral(" %1 %2 %3")
                            .arg(request[QStringLiteral("part")].toString(),
                                 request[QStringLiteral("filename")].toString(),
                                 request[QStringLiteral("contentType")].toString());
            }
            lines << line;
        }
        return lines;
    }

    // The bytes a unit received in its n-th upload.
    static QByteArray received(const ScalesSimulator& simulator, int upload)
    {
        int seen = 0;
        for (const QJsonObject& request : simulator.requests()) {
            // Only requests carrying a "saved" path are uploads; the post-increment makes upload 0
            // the first of them.
            if (request.contains(QStringLiteral("saved")) && seen++ == upload) {
                QFile file(request[QStringLiteral("saved")].toString());
                file.open(QIODevice::ReadOnly);
                return file.readAll();
            }
        }
        // Asking for an upload past the last one also yields an empty array.
        return QByteArray();
    }
};

// One full exchange per unit: status check, clear, then post, first for goods, then for operators.
const QStringList kFullExchange = {
    "GET /get_deviceStatus",
    "DELETE /clear_packTable",
    "POST /set_packTable upload packTable.json application/json",
    "GET /get_deviceStatus",
    "DELETE /clear_operatorTable",
    "POST /set_operatorTable upload operatorTable.json application/json"};

TEST_F(UploadTest, EveryTickedUnitGetsBothCataloguesInOrder)
{
    ScalesSimulator first({"--code", "17"});
    ScalesSimulator second({"--code", "18"});
    ScalesSimulator unticked({"--code", "19"});
    // The last row's code "-" accepts whatever code the unit reports; the unticked middle row
    // (used 0) must get no request at all.
    start({unit(first, "1", "17", "<Все>"), unit(unticked, "0", "19", "<Все>"),
           unit(second, "1", "-", "<Все>")});
    // A search filter on the goods sheet does not shrink the document.
    find<QLineEdit>(QStringLiteral("SearchGoodsEdit"))->setText(QStringLiteral("соль"));
    upload();

    EXPECT_TRUE(MessageBox::shown().isEmpty());
    EXPECT_EQ(sequence(first), kFullExchange);
    EXPECT_EQ(sequence(second), kFullExchange);
    EXPECT_TRUE(unticked.requests().isEmpty());
    // The document written to the data folder is sent unchanged, so the first unit's first upload
    // must match its bytes.
    QFile goods(m_window->dataFolder() + QStringLiteral("packTable.json"));
    ASSERT_TRUE(goods.open(QIODevice::ReadOnly));
    const QByteArray goodsBytes = goods.readAll();
    EXPECT_EQ(received(first, 0), goodsBytes);
    // All three goods are sent despite the 'соль' filter.
    EXPECT_EQ(QJsonDocument::fromJson(goodsBytes)[QStringLiteral("packTable")].toArray().size(), 3);
    // Upload 1 is the second upload, the operators document, holding all four operators.
    EXPECT_EQ(QJsonDocument::fromJson(received(second, 1))[QStringLiteral("operatorTable")]
                  .toArray()
                  .size(),
              4);
    // Rows come in insertion order, and the unticked unit keeps an empty status.
    EXPECT_EQ(registry("isOnline"), (QStringList{"В сети", "", "В сети"}));
    const QStringList dates = registry("lastDate");
    // An uploaded unit's lastDate becomes a dd.MM.yyyy h:mm:ss stamp with a one- or two-digit
    // hour; the unticked one keeps 'earlier'.
    static const QRegularExpression fresh(
        QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d{1,2}:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(fresh.match(dates[0]).hasMatch()) << dates[0].toStdString();
    EXPECT_EQ(dates[1], QStringLiteral("earlier"));
    EXPECT_TRUE(fresh.match(dates[2]).hasMatch());
}

TEST_F(UploadTest, ActiveGoodsChoosesTheDocumentPerUnit)
{
    ScalesSimulator all;
    ScalesSimulator salt;
    ScalesSimulator withoutCode;
    // activeGoods picks each unit's goods document: <Все> gets packTable.json, while a goods name
    // gets onegoods.json holding only that goods.
    start({unit(all, "1", "-", "<Все>"), unit(salt, "1", "-", "Соль"),
           unit(withoutCode, "1", "-", "Без кода")});
    // A stale one-goods document from an earlier run is never what a unit gets.
    QFile stale(m_window->dataFolder() + QStringLiteral("onegoods.json"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();
    upload();

    // Index 2 is the goods POST in the exchange order.
    EXPECT_EQ(sequence(all)[2],
              QStringLiteral("POST /set_packTable upload packTable.json application/json"));
    EXPECT_EQ(sequence(salt)[2],
              QStringLiteral("POST /set_packTable upload onegoods.json application/json"));
    // The stale bytes were replaced: the salt document parses and has exactly one item, code 102.
    const QJsonArray saltItems =
        QJsonDocument::fromJson(received(salt, 0))[QStringLiteral("packTable")].toArray();
    ASSERT_EQ(saltItems.size(), 1);
    EXPECT_EQ(saltItems[0][QStringLiteral("code")].toString(), QStringLiteral("102"));
    EXPECT_EQ(saltItems[0][QStringLiteral("minGr")].toInt(), 15); // "1,5" without its separator
    // tareGr is carried into the one-goods document as well.
    EXPECT_TRUE(saltItems[0].toObject().contains(QStringLiteral("tareGr")));
    const QJsonArray bare =
        QJsonDocument::fromJson(received(withoutCode, 0))[QStringLiteral("packTable")].toArray();
    // A goods with an empty code is still found by its name.
    ASSERT_EQ(bare.size(), 1);
    EXPECT_EQ(bare[0][QStringLiteral("name")].toString(), QStringLiteral("Без кода"));
    EXPECT_EQ(registry("isOnline"), (QStringList{"В сети", "В сети", "В сети"}));
}

TEST_F(UploadTest, CodeMismatchAndFailuresMarkTheUnitOffline)
{
    ScalesSimulator mismatch({"--code", "18"});
    ScalesSimulator unknownCode({"--code", "17"});
    ScalesSimulator refusing(
        {"--code", "5", "--fault", "500@/set_packTable", "--fault", "500@/set_operatorTable"});
    // Expected 17 but the unit reports 18; an empty expected code; the third unit matches but
    // fails both posts.
    start({unit(mismatch, "1", "17", "<Все>"), unit(unknownCode, "1", "", "<Все>"),
           unit(refusing, "1", "5", "<Все>")});
    upload();

    // A failed code check stops a unit before any clear. It is checked once before each table, so
    // there are two status requests and nothing else, and an empty expected code fails just like a
    // wrong one.
    EXPECT_EQ(sequence(mismatch), (QStringList{"GET /get_deviceStatus", "GET /get_deviceStatus"}));
    EXPECT_EQ(sequence(unknownCode),
              (QStringList{"GET /get_deviceStatus", "GET /get_deviceStatus"}));
    // Cleared, then refused: the unit keeps its cleared tables and its old date.
    EXPECT_EQ(sequence(refusing), kFullExchange);
    // Every failing unit is offline and keeps lastDate 'earlier'.
    EXPECT_EQ(registry("isOnline"), (QStringList{"Не в сети", "Не в сети", "Не в сети"}));
    EXPECT_EQ(registry("lastDate"), (QStringList{"earlier", "earlier", "earlier"}));
}

// The upload ends with one line saying what it did, naming each unit that got nothing and
// why; the units' dots keep the reasons until the next exchange.
TEST_F(UploadTest, TheStatusLineSaysWhatTheUploadDidAndWhoFailed)
{
    ScalesSimulator answering({"--code", "17"});
    ScalesSimulator changed({"--code", "19"});
    // Unit 2 has a dead connection and unit 3 expects 20 while reporting 19; the UPDATE then names
    // each row 'Линия <id>', as quoted in the status line.
    start({unit(answering, "1", "17", "<Все>"),
           QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, scalesCode) "
                          "VALUES (1, 0, '%1', 'x', '18')")
               .arg(ScalesSimulator::deadConnection()),
           unit(changed, "1", "20", "<Все>"),
           QStringLiteral("UPDATE scales SET name = 'Линия ' || id")});
    upload();

    EXPECT_TRUE(MessageBox::shown().isEmpty());
    // One of three units got the upload; each of the others is named with its reason, in registry
    // order.
    EXPECT_EQ(find<QStatusBar>(QStringLiteral("StatusLine"))->currentMessage(),
              QStringLiteral("Загружено в 1 из 3 весов; «Линия 2»: нет связи (соединение "
                             "отклонено); «Линия 3»: код весов изменился"));
    auto* model = find<QAbstractItemView>(QStringLiteral("ScalesGrid"))->model();
    // Column 2 of the scales grid holds the status; its tooltip repeats the failure reason after
    // "Не в сети:".
    const QStringList tooltips = {model->index(0, 2).data(Qt::ToolTipRole).toString(),
                                  model->index(1, 2).data(Qt::ToolTipRole).toString(),
                                  model->index(2, 2).data(Qt::ToolTipRole).toString()};
    EXPECT_EQ(tooltips, (QStringList{"В сети", "Не в сети: нет связи (соединение отклонено)",
                                     "Не в сети: код весов изменился"}));
}

TEST_F(UploadTest, RedirectingUnitsGetNothingAndNoOtherHostIsReached)
{
    ScalesSimulator elsewhere({"--code", "17"});
    const QString target = elsewhere.url(QString()).toString();
    // Both redirect kinds point at a third simulator that would accept the exchange.
    ScalesSimulator found({"--fault", "redirect", "--redirect-to", target});
    ScalesSimulator temporary({"--fault", "redirect307", "--redirect-to", target});
    // "-" takes any code, so only the redirect itself can stop the exchange.
    start({unit(found, "1", "-", "<Все>"), unit(temporary, "1", "-", "<Все>")});
    upload();

    // Each redirecting unit gets its two status requests and nothing else.
    for (const ScalesSimulator* redirecting : {&found, &temporary}) {
        EXPECT_EQ(sequence(*redirecting),
                  (QStringList{"GET /get_deviceStatus", "GET /get_deviceStatus"}));
    }
    // The redirect target is never contacted.
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    EXPECT_EQ(registry("isOnline"), (QStringList{"Не в сети", "Не в сети"}));
    EXPECT_EQ(registry("lastDate"), (QStringList{"earlier", "earlier"}));
}

TEST_F(UploadTest, DocumentThatCannotBeWrittenStopsEverything)
{
    ScalesSimulator simulator({"--code", "5"});
    start({unit(simulator, "1", "5", "<Все>")});
    // A folder in the document's place: not writable, even for root.
    ASSERT_TRUE(QDir().mkpath(m_window->dataFolder() + QStringLiteral("operatorTable.json")));
    upload();
    // A single error box names the document, and no request reaches the unit, so the failure stops
    // the pass before any exchange.
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Ошибка выгрузки в весы"));
    EXPECT_TRUE(MessageBox::last().text.contains(QStringLiteral("operatorTable.json")));
    EXPECT_TRUE(simulator.requests().isEmpty());
    // The button is usable again after the failure.
    EXPECT_TRUE(find<QWidget>(QStringLiteral("SaveToScalesButton"))->isEnabled());
}

TEST_F(UploadTest, EmptyRegistryIsRefusedWithItsMessage)
{
    start({});
    // Calls the sheet's click handler directly instead of clicking the button.
    m_window->findChild<ScalesSheet*>(QStringLiteral("ScalesSheet"))->SaveToScalesButtonClick();
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Ошибка выгрузки в весы"));
    EXPECT_EQ(MessageBox::last().text,
              QStringLiteral(
                  "Список весов пуст. Добавьте весы в список для загрузки и выгрузки данных."));
    EXPECT_EQ(MessageBox::last().icon, QMessageBox::Critical);
}

TEST_F(UploadTest, NoTickedUnitIsRefusedWithItsMessage)
{
    ScalesSimulator simulator;
    start({unit(simulator, "0", "-", "<Все>")});
    upload();
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(MessageBox::last().text,
              QStringLiteral("Ни одни весы не выбраны. Выберите весы и повторите попытку."));
    EXPECT_TRUE(simulator.requests().isEmpty());
    // The refusal comes before any document is written: no packTable.json exists and no request
    // was sent.
    EXPECT_FALSE(QFile::exists(m_window->dataFolder() + QStringLiteral("packTable.json")));
}

TEST_F(UploadTest, ButtonAndPagesAreLockedWhileAPassRuns)
{
    // The hang on clearing the goods table keeps the pass running long enough for the timer to
    // inspect the window.
    ScalesSimulator slow({"--code", "5", "--fault", "hang@/clear_packTable"});
    start({unit(slow, "1", "5", "<Все>")});
    bool buttonDisabled = false;
    bool pagesLocked = false;
    QString label;
    // Fires after 500 ms while upload() is still inside its pass, which needs the pass to keep
    // processing events; it only captures state, checked afterwards.
    QTimer::singleShot(500, [&] {
        buttonDisabled = !find<QWidget>(QStringLiteral("SaveToScalesButton"))->isEnabled();
        pagesLocked = !find<QWidget>(QStringLiteral("PageControl"))->isEnabled();
        label = find<QLabel>(QStringLiteral("OperationLabel"))->text();
    });
    upload();
    EXPECT_TRUE(buttonDisabled);
    EXPECT_TRUE(pagesLocked);
    EXPECT_EQ(label, QStringLiteral("Загрузка данных в весы..."));
    // After the pass the pages and button are unlocked again and the operation label is hidden.
    EXPECT_TRUE(find<QWidget>(QStringLiteral("PageControl"))->isEnabled());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("SaveToScalesButton"))->isEnabled());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("OperationLabel"))->isHidden());
    EXPECT_EQ(registry("isOnline"), (QStringList{"В сети"})); // operators went through
}

} // namespace

namespace {

// A database held by another program, or rows it refuses to take, are said: never "no unit
// ticked", never silently lost outcomes.
TEST_F(UploadTest, DatabaseFaultsAreReportedNotTurnedIntoOtherMessages)
{
    // Code 1 matches the registry, so only database faults can stop the exchange.
    ScalesSimulator simulator({"--code", "1"});
    start({unit(simulator, "1", "1", "<Все>")});
    {
        // The lock lives only for this block, so the second upload below finds the database free.
        const OtherProgramLock lock(m_window->connection().filePath());
        upload();
    }
    ASSERT_EQ(MessageBox::shown().size(), 1);
    // The busy message names the database file, and nothing is sent to the unit.
    EXPECT_TRUE(MessageBox::last().text.startsWith(
        QStringLiteral("База данных \"%1\" занята другой программой.")
            .arg(m_window->connection().filePath())))
        << MessageBox::last().text.toStdString();
    EXPECT_TRUE(simulator.requests().isEmpty());

    // Clears recorded message boxes so the next count covers only the second upload.
    MessageBox::reset();
    // A trigger that aborts any update of lastDate makes storing the exchange's outcome fail.
    ASSERT_TRUE(m_window->connection().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF lastDate ON scales "
                       "BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END")));
    upload();
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Ошибка базы данных"));
    const QString text = MessageBox::last().text;
    // The message names unit "x" with its connection and carries the database's own error text.
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("Не удалось записать в базу данных итог обмена с весами \"x\" (%1).")
            .arg(simulator.connection())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("refused by a trigger")));
}

} // namespace
