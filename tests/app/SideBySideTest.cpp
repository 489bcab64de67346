#include "MainFormFixture.h"
#include "ScalesSimulator.h"
#include "app/MessageBox.h"
#include "app/sheets/GridView.h"
#include "device/UnitRunner.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// How long the system has kept this thread waiting for a processor so far.
qint64 runQueueWaitMs()
{
    QFile stats(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stats.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return stats.readAll().split(' ').value(1).toLongLong() / 1000000;
}

// The units of the registry asked side by side through the real window, against one
// simulator process that plays every unit on loopback.
class SideBySideTest : public MainFormFixture {
protected:
    // One registry row per simulated unit: ticked for both commands, with a stored code.
    void start(const ScalesSimulator& simulator, const QStringList& storedCodes)
    {
        QStringList statements{
            QStringLiteral(
                "INSERT INTO packTable (isDefault, code, name, nameLowerCase, minGr, "
                "maxGr, tareGr) VALUES (0, '101', 'Сахар', 'сахар', '995', '1010', '5')"),
            QStringLiteral("INSERT INTO operatorTable (code, name, pin) VALUES ('1', 'А', '11')")};
        for (int unit = 0; unit < storedCodes.size(); ++unit) {
            statements << QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, "
                                         "scalesCode, activeGoods, lastDate, lastRegsDate, "
                                         "regsStatus, isOnline) VALUES (1, 1, '%1', 'Весы %2', "
                                         "'%3', '<Все>', 'earlier', 'earlier', 'before', 'before')")
                              .arg(simulator.connection(unit))
                              .arg(unit)
                              .arg(storedCodes[unit]);
        }
        seedSql(statements);
        startWindow();
        find<QDateEdit>(QStringLiteral("ReportScalesStartDateEdit"))->setDate(QDate(2023, 5, 1));
        find<QDateEdit>(QStringLiteral("ReportScalesEndDateEdit"))->setDate(QDate(2023, 5, 17));
    }

    void click(const char* name) { find<QToolButton>(QString::fromLatin1(name))->click(); }
    void showSheet(int index)
    {
        find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(index);
    }

    // Presses "Отмена" once the progress display offers it.
    void cancelWhenOffered()
    {
        auto* timer = new QTimer(m_window.get());
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer] {
            auto* button = find<QPushButton>(QStringLiteral("ProgressCancelButton"));
            if (button->isVisible() && button->isEnabled()) {
                button->click();
                timer->stop();
            }
        });
        timer->start();
    }

    static QStringList paths(const QList<QJsonObject>& requests)
    {
        QStringList lines;
        for (const QJsonObject& request : requests) {
            lines << request[QStringLiteral("method")].toString() + QLatin1Char(' ') +
                         request[QStringLiteral("path")].toString();
        }
        return lines;
    }

    QStringList documents() const
    {
        return QDir(m_window->dataFolder())
            .entryList({QStringLiteral("reg*")}, QDir::Files, QDir::Name);
    }
};

// The units: online, hanging, answering 404, reporting another code than the stored one,
// refusing the upload. What is recorded for each is what asking them one after another
// records.
TEST_F(SideBySideTest, EachUnitRecordsWhatTheOneAtATimeRunRecords)
{
    ScalesSimulator simulator(5, {"--codes", "10,11,12,13,14", "--report-count", "2",
                                  "--unit-fault", "1:hang", "--unit-fault", "2:404", "--unit-fault",
                                  "4:500@/set_packTable"});
    ASSERT_TRUE(simulator.isRunning());
    start(simulator, {"10", "11", "12", "99", "14"});

    // The window opens on the goods sheet: the stored codes are still those above.
    click("SaveToScalesButton");
    EXPECT_EQ(registry("isOnline"),
              (QStringList{"В сети", "Не в сети", "Не в сети", "Не в сети", "В сети"}));
    const QStringList lastDates = registry("lastDate");
    EXPECT_NE(lastDates[0], QStringLiteral("earlier"));
    EXPECT_EQ(lastDates.mid(1, 3), (QStringList{"earlier", "earlier", "earlier"}));
    // Refused in the goods pass, sent in the operators pass: the last pass stands.
    EXPECT_NE(lastDates[4], QStringLiteral("earlier"));
    // The code mismatch gets nothing but its status requests.
    EXPECT_EQ(paths(simulator.requests(3)),
              QStringList(2, QStringLiteral("GET /get_deviceStatus")));
    EXPECT_EQ(paths(simulator.requests(4)),
              (QStringList{"GET /get_deviceStatus", "DELETE /clear_packTable",
                           "POST /set_packTable", "GET /get_deviceStatus",
                           "DELETE /clear_operatorTable", "POST /set_operatorTable"}));

    showSheet(0); // the sheet entry refreshes every unit
    EXPECT_EQ(registry("isOnline"),
              (QStringList{"В сети", "Не в сети", "Не в сети", "В сети", "В сети"}));
    EXPECT_EQ(registry("scalesCode"), (QStringList{"10", "11", "12", "13", "14"}));

    showSheet(1);
    click("DownloadReportButton");
    EXPECT_EQ(registry("regsStatus"), (QStringList{"OK", "Ошибка", "Ошибка", "OK", "OK"}));
    const QStringList regsDates = registry("lastRegsDate");
    EXPECT_NE(regsDates[0], QStringLiteral("earlier"));
    EXPECT_EQ(regsDates[1], QStringLiteral("earlier"));
    EXPECT_EQ(regsDates[2], QStringLiteral("earlier"));
    EXPECT_EQ(documents().size(), 3);
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << MessageBox::last().text.toStdString();
}

// Every unit gets its requests in its own order, and every unit's goods pass ends before any
// operators pass begins: the shared log holds the arrivals in order.
TEST_F(SideBySideTest, RequestOrderPerUnitAndTheTwoUploadPasses)
{
    ScalesSimulator simulator(
        4, {"--code", "20", "--unit-latency", "0:150", "--unit-latency", "2:80"});
    ASSERT_TRUE(simulator.isRunning());
    start(simulator, {"20", "21", "22", "23"});
    showSheet(0);
    const int before = simulator.requests().size();
    click("SaveToScalesButton");

    const QStringList exchange{"GET /get_deviceStatus",       "DELETE /clear_packTable",
                               "POST /set_packTable",         "GET /get_deviceStatus",
                               "DELETE /clear_operatorTable", "POST /set_operatorTable"};
    for (int unit = 0; unit < 4; ++unit) {
        EXPECT_EQ(paths(simulator.requests(unit)).mid(1), exchange) << unit;
    }
    const QStringList all = paths(simulator.requests().mid(before));
    const qsizetype lastGoods = all.lastIndexOf(QStringLiteral("POST /set_packTable"));
    const qsizetype firstOperators = all.indexOf(QStringLiteral("DELETE /clear_operatorTable"));
    ASSERT_GE(lastGoods, 0);
    ASSERT_GE(firstOperators, 0);
    EXPECT_LT(lastGoods, firstOperators);
    // The second pass asks every unit's status again, all after the first pass; side by side,
    // a quick unit's next request may arrive before a slow unit's status request.
    const QString status = QStringLiteral("GET /get_deviceStatus");
    EXPECT_EQ(all.mid(0, lastGoods + 1).count(status), 4);
    EXPECT_EQ(all.mid(lastGoods + 1).count(status), 4);
}

// Documents are named in unit order whichever answer comes first, so the list shows the
// first unit's registrations first.
TEST_F(SideBySideTest, DocumentsAreNamedInUnitOrder)
{
    ScalesSimulator simulator(3, {"--codes", "A,B,C", "--report-count", "2", "--unit-latency",
                                  "0:400", "--unit-latency", "1:200"});
    ASSERT_TRUE(simulator.isRunning());
    start(simulator, {"A", "B", "C"});
    showSheet(1);
    click("DownloadReportButton");

    const QStringList names = documents();
    ASSERT_EQ(names.size(), 3);
    auto* list = find<GridView>(QStringLiteral("ReportRegsGrid"))->model();
    ASSERT_EQ(list->rowCount(), 6);
    QStringList codes;
    for (int row = 0; row < 6; ++row) {
        codes << list->index(row, 3).data().toString();
    }
    EXPECT_EQ(codes, (QStringList{"A", "A", "B", "B", "C", "C"}));
}

// With half of the units hanging, the window's events keep flowing, and the dead units are
// waited for side by side rather than one time-out after another.
TEST_F(SideBySideTest, HangingUnitsDoNotStallTheWindow)
{
    QStringList arguments{"--code", "100"};
    for (int unit = 1; unit < 100; unit += 2) {
        arguments << QStringLiteral("--unit-fault") << QStringLiteral("%1:hang").arg(unit);
    }
    ScalesSimulator simulator(100, arguments);
    ASSERT_TRUE(simulator.isRunning());
    QStringList codes;
    for (int unit = 0; unit < 100; ++unit) {
        codes << QString::number(100 + unit);
    }
    start(simulator, codes);

    // How many units were waited for at once, seen from outside: the requests the units took
    // less the answers the label has counted. One after another, it would never pass one.
    const qsizetype before = simulator.requests().size();
    auto* label = find<QLabel>(QStringLiteral("OperationLabel"));
    static const QRegularExpression counted(QStringLiteral("^Проверка связи: (\\d+) из 100$"));
    qsizetype mostAtOnce = 0;
    QTimer sampler;
    sampler.setInterval(50);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const QRegularExpressionMatch match = counted.match(label->text());
        if (match.hasMatch()) {
            mostAtOnce = std::max(mostAtOnce,
                                  simulator.requests().size() - before - match.captured(1).toInt());
        }
    });
    sampler.start();

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    qint64 waitedBefore = runQueueWaitMs();
    QTimer ticker;
    ticker.setInterval(10);
    // A gap counts only the time the thread could have run: on a busy machine the system may
    // keep it waiting for a processor, which no program can help.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 waited = runQueueWaitMs();
        longestGap = std::max(longestGap, sinceTick.restart() - (waited - waitedBefore));
        waitedBefore = waited;
    });
    sinceTick.start();
    ticker.start();
    showSheet(0);
    ticker.stop();
    sampler.stop();

    EXPECT_LE(longestGap, 250);
    // The hanging units were all waited for at once, beyond the bound of the other commands,
    // rather than one time-out each in turn.
    EXPECT_GE(mostAtOnce, 50);
    EXPECT_GT(mostAtOnce, UnitRunner::kMaxInFlight);
    EXPECT_EQ(simulator.requests().size() - before, 100);
    const QStringList online = registry("isOnline");
    for (int unit = 0; unit < 100; ++unit) {
        EXPECT_EQ(online[unit],
                  unit % 2 == 0 ? QStringLiteral("В сети") : QStringLiteral("Не в сети"))
            << unit;
    }
}

// Stopping a refresh: the units that answered show it, the others keep their state, and
// the status line says so without a box.
TEST_F(SideBySideTest, AStoppedRefreshKeepsTheUnitsNotReached)
{
    ScalesSimulator simulator(3,
                              {"--code", "30", "--unit-fault", "1:hang", "--unit-fault", "2:hang"});
    ASSERT_TRUE(simulator.isRunning());
    start(simulator, {"30", "31", "32"});
    cancelWhenOffered();
    showSheet(0);
    EXPECT_EQ(registry("isOnline"), (QStringList{"В сети", "before", "before"}));
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    EXPECT_TRUE(find<QStatusBar>(QStringLiteral("StatusLine"))
                    ->currentMessage()
                    .startsWith(QStringLiteral("Проверка связи остановлена")));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("PageControl"))->isEnabled());
}

// Stopping a download: no partial document stays, the list is not replaced, the units not
// reached keep their state.
TEST_F(SideBySideTest, AStoppedDownloadLeavesNoPartialDocument)
{
    ScalesSimulator simulator(2,
                              {"--code", "40", "--report-count", "2", "--unit-latency", "1:3000"});
    ASSERT_TRUE(simulator.isRunning());
    start(simulator, {"40", "41"});
    showSheet(1);
    ASSERT_TRUE(m_window->connection().exec(
        QStringLiteral("INSERT INTO reportTable (regId, weightGr) VALUES (7, 1)")));
    cancelWhenOffered();
    click("DownloadReportButton");

    EXPECT_EQ(registry("regsStatus")[1], QStringLiteral("before"));
    EXPECT_TRUE(QDir(m_window->dataFolder())
                    .entryList({QStringLiteral(".download*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
    EXPECT_EQ(
        m_window->connection().count(QStringLiteral("SELECT COUNT(*) AS cnt FROM reportTable")), 1);
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    EXPECT_TRUE(find<QStatusBar>(QStringLiteral("StatusLine"))
                    ->currentMessage()
                    .startsWith(QStringLiteral("Выгрузка из весов остановлена")));
}

// Closing the window during a job stops the job and closes: the unit that hangs is not
// waited for, and keeps its state as a stopped refresh leaves it.
TEST_F(SideBySideTest, ClosingTheWindowStopsTheJob)
{
    ScalesSimulator simulator(2, {"--code", "50", "--unit-fault", "1:hang"});
    ASSERT_TRUE(simulator.isRunning());
    start(simulator, {"50", "51"});
    // Closed once the hanging unit has the request and holds the refresh.
    const qsizetype before = simulator.requests(1).size();
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (simulator.requests(1).size() > before) {
            watch.stop();
            m_window->close();
        }
    });
    watch.start();
    showSheet(0);
    watch.stop();
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_FALSE(m_window->connection().isOpen());
    m_window.reset();
    // What the file holds once the window is gone: a time-out would have marked it offline.
    EXPECT_EQ(startWindow().isVisible(), true);
    EXPECT_EQ(registry("isOnline"), (QStringList{"В сети", "before"}));
}

} // namespace
