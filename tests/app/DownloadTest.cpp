/*
 * Drives the registrations download against ScalesSimulator processes on loopback, either by
 * calling Download directly or by pressing the window's button. Each test seeds the scales table
 * through unit(), starts the window with a fixed period, runs one download and then checks the
 * registry columns, the reg* documents in the data folder, the message boxes, the status line and
 * the requests each simulator received. Faults come from simulator flags, a lock held by another
 * program, a nearly full disk and a trigger that refuses writes.
 */
#include "exchange/Download.h"
#include "MainFormFixture.h"
#include "OtherProgramLock.h"
#include "ScalesSimulator.h"
#include "SmallDisk.h"
#include "app/MessageBox.h"
#include "app/ProgressPanel.h"
#include "app/sheets/GridView.h"
#include "scales/ScalesList.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

#include <cerrno>
#include <cstring>

namespace {

// The download from simulated units on loopback, through the real window.
class DownloadTest : public MainFormFixture {
protected:
    // Builds one scales row for the given simulator: `ticked` fills usedForRegs, which selects the
    // unit for the download. lastRegsDate starts as 'earlier', so a test can tell whether a
    // download overwrote it.
    static QString unit(const ScalesSimulator& simulator, const char* ticked, const char* code)
    {
        return QStringLiteral(
                   "INSERT INTO scales (used, usedForRegs, connection, name, scalesCode, "
                   "lastRegsDate, regsStatus) VALUES (0, %1, '%2', 'x', '%3', 'earlier', '')")
            .arg(QString::fromLatin1(ticked), simulator.connection(), QString::fromLatin1(code));
    }

    // The period set on the pickers, 1 to 17 May 2023, is the one the window's download command
    // sends.
    void start(const QStringList& units)
    {
        seedSql(units);
        startWindow();
        find<QDateEdit>(QStringLiteral("ReportScalesStartDateEdit"))->setDate(QDate(2023, 5, 1));
        find<QDateEdit>(QStringLiteral("ReportScalesEndDateEdit"))->setDate(QDate(2023, 5, 17));
    }

    ScalesList& scales()
    {
        // The cast depends on the scales grid's model being the ScalesList that the download reads
        // and updates.
        return *static_cast<ScalesList*>(find<GridView>(QStringLiteral("ScalesGrid"))->model());
    }

    QStringList documents() const
    {
        // Sorted by name. The filter carries no QDir::CaseSensitive flag, so an upper-case
        // "REG1.json" also matches.
        return QDir(m_window->dataFolder())
            .entryList({QStringLiteral("reg*")}, QDir::Files, QDir::Name);
    }

    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_window->dataFolder() + name);
        // An ASSERT in a void helper ends only the helper, not the test that called it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(DownloadTest, TickedUnitsAreAskedForThePeriodAndTheirAnswersSaved)
{
    // Three ticked units: two answer with 3 and 2 registrations, the failing one answers 404 for
    // the report table, and the fourth stays unticked.
    ScalesSimulator first({"--code", "17", "--report-count", "3"});
    ScalesSimulator failing({"--code", "5", "--fault", "404@/get_reportTable"});
    ScalesSimulator third({"--code", "18", "--report-count", "2"});
    ScalesSimulator unticked;
    start({unit(first, "1", "17"), unit(failing, "1", "5"), unit(unticked, "0", "9"),
           unit(third, "1", "-")});
    // REG1.json and registry.txt are expected to be removed by the download, while packTable.json,
    // which does not match reg*, must be kept.
    writeFile(QStringLiteral("REG1.json"), "old");
    writeFile(QStringLiteral("registry.txt"), "old");
    writeFile(QStringLiteral("packTable.json"), "kept");

    // Called directly, without the button, so the checks see only the download itself.
    Download download(m_window->connection(), scales(), *m_window, m_window->dataFolder());
    download.DownloadRegistrations(QDate(2023, 5, 1), QDate(2023, 5, 17));

    auto* progress = find<ProgressPanel>(QStringLiteral("ProgressPanel"));
    // Only the three ticked units count toward the progress, and the failing one still counts as
    // completed.
    EXPECT_EQ(progress->total(), 3);
    EXPECT_EQ(progress->completed(), 3);
    // Rows follow the seeding order. The unticked unit's columns stay empty, and the 404 on the
    // report table marks its unit offline.
    EXPECT_EQ(registry("isOnline"), (QStringList{"В сети", "Не в сети", "", "В сети"}));
    EXPECT_EQ(registry("regsStatus"), (QStringList{"OK", "Ошибка", "", "OK"}));
    EXPECT_EQ(registry("scalesCode"), (QStringList{"17", "5", "9", "-"}));
    const QStringList dates = registry("lastRegsDate");
    // Today's date, a space and a time whose hour has one or two digits.
    static const QRegularExpression fresh(
        QStringLiteral("^%1 \\d{1,2}:\\d\\d:\\d\\d$")
            .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    EXPECT_TRUE(fresh.match(dates[0]).hasMatch()) << dates[0].toStdString();
    // A failed unit keeps its previous date.
    EXPECT_EQ(dates[1], QStringLiteral("earlier"));
    EXPECT_TRUE(fresh.match(dates[3]).hasMatch());
    EXPECT_TRUE(unticked.requests().isEmpty());

    const QList<QJsonObject> asked = first.requests();
    // The status check comes first, then the report table.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0][QStringLiteral("path")].toString(), QStringLiteral("/get_deviceStatus"));
    EXPECT_EQ(asked[1][QStringLiteral("path")].toString(), QStringLiteral("/get_reportTable"));
    // Whole days: 00:00:00 on the first day to 23:59:59 on the last, with each space sent as %20.
    EXPECT_EQ(
        asked[1][QStringLiteral("query")].toString(),
        QStringLiteral("fromDateTime=2023-05-01%2000:00:00&toDateTime=2023-05-17%2023:59:59"));
    EXPECT_EQ(asked[1][QStringLiteral("accept")].toString(), QStringLiteral("application/json"));

    // Two documents, each one unit's answer byte for byte; the old ones are gone.
    const QStringList files = documents();
    // Only the first and third units wrote documents. The count of two also shows that REG1.json
    // is gone, because the case-insensitive filter would otherwise list it.
    ASSERT_EQ(files.size(), 2);
    EXPECT_FALSE(QFile::exists(m_window->dataFolder() + QStringLiteral("registry.txt")));
    EXPECT_TRUE(QFile::exists(m_window->dataFolder() + QStringLiteral("packTable.json")));
    QByteArray all;
    for (const QString& name : files) {
        QFile file(m_window->dataFolder() + name);
        file.open(QIODevice::ReadOnly);
        all += file.readAll();
    }
    // 5 = 3 registrations from the first unit plus 2 from the third.
    EXPECT_EQ(all.count("\"weightGr\""), 5);
}

TEST_F(DownloadTest, StartAfterEndIsSentAsChosen)
{
    // The dates are not swapped: the later start is sent first, unchanged.
    EXPECT_EQ(
        Download::PeriodQuery(QDate(2023, 5, 17), QDate(2023, 5, 1)),
        QStringLiteral("fromDateTime=2023-05-17%2000:00:00&toDateTime=2023-05-01%2023:59:59"));
}

TEST_F(DownloadTest, AnswersWithinOneTickGetTheirOwnNames)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // The number given becomes the file name.
    EXPECT_EQ(Download::DocumentName(folder, 48213907), QStringLiteral("reg48213907.json"));
    QFile(folder + QStringLiteral("reg48213907.json")).open(QIODevice::WriteOnly);
    // With that name already taken, "-1" is added before the suffix, so the existing file is not
    // overwritten.
    EXPECT_EQ(Download::DocumentName(folder, 48213907), QStringLiteral("reg48213907-1.json"));
}

TEST_F(DownloadTest, NoTickedUnitChangesNothing)
{
    ScalesSimulator simulator;
    start({unit(simulator, "0", "1")});
    // One old document and one report row: the refusal must leave both in place.
    writeFile(QStringLiteral("reg5.json"), "{}");
    ASSERT_TRUE(
        m_window->connection().exec(QStringLiteral("INSERT INTO reportTable (regId) VALUES (1)")));
    find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    // The only unit is unticked, so the command must refuse with an error box.
    find<QToolButton>(QStringLiteral("DownloadReportButton"))->click();
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(MessageBox::last().text,
              QStringLiteral("Ни одни весы не выбраны. Выберите весы и повторите попытку."));
    EXPECT_EQ(documents(), QStringList{"reg5.json"});
    EXPECT_EQ(
        m_window->connection().count(QStringLiteral("SELECT COUNT(*) AS cnt FROM reportTable")), 1);
    // The page control is enabled again after the refusal.
    EXPECT_TRUE(find<QWidget>(QStringLiteral("PageControl"))->isEnabled());
}

TEST_F(DownloadTest, TheCommandNamesThePeriodAndShowsTheList)
{
    ScalesSimulator simulator({"--code", "3", "--report-count", "4"});
    start({unit(simulator, "1", "3")});
    find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    find<QToolButton>(QStringLiteral("DownloadReportButton"))->click();
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    EXPECT_EQ(find<QGroupBox>(QStringLiteral("ReportByRegsBox"))->title(),
              QStringLiteral("Общий отчет за период: 01.05.2023 - 17.05.2023"));
    EXPECT_EQ(find<QTabWidget>(QStringLiteral("ReportPageControl"))->currentIndex(), 0);
    EXPECT_TRUE(find<QToolButton>(QStringLiteral("ReportGotoRegsButton"))->isChecked());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("PageControl"))->isEnabled());
    auto* list = find<GridView>(QStringLiteral("ReportRegsGrid"));
    // Four rows, from --report-count 4; column 3 shows the unit's code, 3.
    EXPECT_EQ(list->model()->rowCount(), 4);
    EXPECT_EQ(list->model()->index(0, 3).data().toString(), QStringLiteral("3"));
    for (const char* name :
         {"ReportRegsGrid", "ReportSaveToExcelButton", "ReportSaveToJsonButton",
          "ReportRegsSheetButtonsPanel", "ReportGotoOperatorsButton", "ReportGotoGoodsButton"}) {
        EXPECT_TRUE(find<QWidget>(QString::fromLatin1(name))->isEnabled()) << name;
    }
}

// The download ends with one line saying what it did, naming the unit that failed and why;
// the unit's dot keeps the reason until the next exchange.
TEST_F(DownloadTest, TheStatusLineSaysWhatTheDownloadDidAndWhoFailed)
{
    ScalesSimulator answering({"--code", "3", "--report-count", "4"});
    ScalesSimulator hanging({"--code", "4", "--fault", "hang@/get_reportTable"});
    start({unit(answering, "1", "3"), unit(hanging, "1", "4"),
           QStringLiteral("UPDATE scales SET name = 'Линия ' || id")});
    find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    find<QToolButton>(QStringLiteral("DownloadReportButton"))->click();

    EXPECT_TRUE(MessageBox::shown().isEmpty());
    EXPECT_EQ(find<QStatusBar>(QStringLiteral("StatusLine"))->currentMessage(),
              QStringLiteral("Выгружено регистраций: 4 из 1 из 2 весов; «Линия 2»: нет ответа за "
                             "2 с"));
    // Row 1 is the hanging unit; its online column keeps the reason as a tooltip.
    EXPECT_EQ(scales().index(1, ScalesList::IsOnlineColumn).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Не в сети: нет ответа за 2 с"));

    // Entering a sheet refreshes the units quietly: the line stays until the user's next job.
    auto* line = find<QStatusBar>(QStringLiteral("StatusLine"));
    const QString downloaded = line->currentMessage();
    // Going to the other sheet and back must not replace the line.
    for (const int sheet : {0, 1, 0}) {
        find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(sheet);
        EXPECT_EQ(line->currentMessage(), downloaded) << "sheet " << sheet;
    }
    find<QToolButton>(QStringLiteral("RefreshScalesButton"))->click();
    // The refresh is a user's job, so its own summary replaces the download's line; both units
    // answer the status check.
    EXPECT_EQ(line->currentMessage(), QStringLiteral("Опрошено весов: 2, в сети: 2"));
}

TEST_F(DownloadTest, UnreadableAnswerIsNamedAndTheOthersStillImported)
{
    QTemporaryDir dir;
    const QString broken = dir.path() + QStringLiteral("/broken.json");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A truncated document: the array and the object are never closed.
    file.write("{\"reportTable\": [{\"id\": 1,");
    file.close();
    ScalesSimulator good({"--code", "1", "--report-count", "2"});
    ScalesSimulator bad({"--code", "2", "--report-file", broken});
    start({unit(good, "1", "1"), unit(bad, "1", "2")});
    find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    find<QToolButton>(QStringLiteral("DownloadReportButton"))->click();
    // One box, for the bad unit only.
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Ошибка загрузки регистраций"));
    // The unit first, by name and address; the file and the parser's detail after.
    const QString text = MessageBox::last().text;
    const QString expectedStart =
        QStringLiteral("Не удалось прочитать регистрации, полученные от весов:\r\n"
                       "весы \"x\" (%1), файл reg")
            .arg(bad.connection());
    EXPECT_TRUE(text.startsWith(expectedStart)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(".json: Документ JSON оборван")))
        << text.toStdString();
    // The unit that answered properly is not named in the message.
    EXPECT_FALSE(text.contains(good.connection()));
    EXPECT_EQ(find<GridView>(QStringLiteral("ReportRegsGrid"))->model()->rowCount(), 2);
    // Both units are OK: the bad unit's answer did arrive, and the failure to read it is shown in
    // the box without marking its status as an error.
    EXPECT_EQ(registry("regsStatus"), (QStringList{"OK", "OK"}));
}

// The documents hold what the units recorded: they are the owner's to read only.
TEST_F(DownloadTest, DocumentsAreTheOwnersOnly)
{
    ScalesSimulator simulator({"--code", "3", "--report-count", "2"});
    start({unit(simulator, "1", "3")});
    Download(m_window->connection(), scales(), *m_window, m_window->dataFolder())
        .DownloadRegistrations(QDate(2023, 5, 1), QDate(2023, 5, 17));
    const QStringList files = documents();
    ASSERT_EQ(files.size(), 1);
    // Owner, group and other bits; Qt also reports the owner's as "user" bits.
    const QFile::Permissions access(0x7077);
    // The user bits are left out of the mask. The result must be exactly owner read and write, so
    // any group, other or owner-execute bit fails the check.
    EXPECT_EQ(QFileInfo(m_window->dataFolder() + files[0]).permissions() & access,
              QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(DownloadTest, EveryViewCanBeReachedAgainAfterAnother)
{
    ScalesSimulator simulator({"--code", "3", "--report-count", "4"});
    start({unit(simulator, "1", "3")});
    find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    find<QToolButton>(QStringLiteral("DownloadReportButton"))->click();
    auto* pages = find<QTabWidget>(QStringLiteral("ReportPageControl"));
    auto* general = find<QToolButton>(QStringLiteral("ReportGotoRegsButton"));
    // Each of the other two views is opened, then the general view is chosen again.
    for (const char* other : {"ReportGotoGoodsButton", "ReportGotoOperatorsButton"}) {
        find<QToolButton>(QString::fromLatin1(other))->click();
        ASSERT_NE(pages->currentIndex(), 0) << other;
        // The general button must stay enabled while another view is shown, or it could not be
        // clicked to go back.
        EXPECT_TRUE(general->isEnabled()) << other;
        general->click();
        EXPECT_EQ(pages->currentIndex(), 0) << other;
        EXPECT_TRUE(general->isChecked());
    }
}

// Another program holding the database must not read as "no unit ticked".
TEST_F(DownloadTest, ALockedDatabaseIsReportedAsSuch)
{
    ScalesSimulator simulator;
    start({unit(simulator, "1", "1")});
    find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    {
        // The lock lives only for the click and is released at the closing brace, before the
        // checks run.
        const OtherProgramLock lock(m_window->connection().filePath());
        find<QToolButton>(QStringLiteral("DownloadReportButton"))->click();
    }
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_TRUE(MessageBox::last().text.startsWith(
        QStringLiteral("База данных \"%1\" занята другой программой.")
            .arg(m_window->connection().filePath())))
        << MessageBox::last().text.toStdString();
    // A status request may have been sent, but no request for the report table reached the
    // simulator.
    for (const QJsonObject& request : simulator.requests()) {
        EXPECT_NE(request[QStringLiteral("path")].toString(), QStringLiteral("/get_reportTable"));
    }
}

// A full disk is this computer's fault, not the unit's: it is said, the unit stays as its
// status check found it, and no partial document stays behind.
TEST_F(DownloadTest, AFullDiskIsReportedAndLeavesNoPartialDocument)
{
    // A 4 MiB disk (4 << 20 bytes) under the test's home folder.
    SmallDisk disk(4 << 20, m_home.home());
    if (!disk.usable()) {
        // Skipped where such a disk cannot be made, with the reason given.
        GTEST_SKIP() << disk.why().toStdString();
    }
    // 20000 registrations, so that the answer is larger than the space left free.
    ScalesSimulator first({"--code", "3", "--report-count", "20000"});
    start({unit(first, "1", "3")});
    find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    // Only 512 KiB (512 << 10) are left free, and only after start(), so the window's own setup
    // still had room.
    ASSERT_TRUE(disk.leaveFree(512 << 10));
    find<QToolButton>(QStringLiteral("DownloadReportButton"))->click();
    // The space is released right after the click, so the checks and the teardown can write again.
    disk.unfill();

    ASSERT_EQ(MessageBox::shown().size(), 1) << MessageBox::last().text.toStdString();
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Ошибка выгрузки регистраций"));
    const QString text = MessageBox::last().text;
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("Не удалось сохранить регистрации весов \"x\" (%1) в "
                                       "папку \"%2\": на диске нет свободного места.")
                            .arg(first.connection(), m_window->dataFolder())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << text.toStdString();
    // Online as the status check found it, the outcome an error and the date left as before.
    EXPECT_EQ(registry("isOnline"), (QStringList{"В сети"}));
    EXPECT_EQ(registry("regsStatus"), (QStringList{"Ошибка"}));
    EXPECT_EQ(registry("lastRegsDate"), (QStringList{"earlier"}));
    EXPECT_TRUE(documents().isEmpty());
    // Hidden .download* files, where a partial answer would be written, must not remain.
    EXPECT_TRUE(QDir(m_window->dataFolder())
                    .entryList({QStringLiteral(".download*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
    // The window is closed and released here, before `disk`, a local, is destroyed at the end of
    // this body, which runs ahead of the fixture's teardown.
    m_window->close();
    m_window.reset();
}

// A unit's outcome that cannot be written is said, not dropped.
TEST_F(DownloadTest, ARowThatCannotBeWrittenIsReported)
{
    ScalesSimulator simulator({"--code", "3", "--report-count", "2"});
    // The trigger aborts any update that touches regsStatus, so writing the unit's outcome fails
    // with the trigger's text.
    start({unit(simulator, "1", "3"),
           QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF regsStatus ON scales "
                          "BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END")});
    find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    find<QToolButton>(QStringLiteral("DownloadReportButton"))->click();
    ASSERT_FALSE(MessageBox::shown().isEmpty());
    // The first box is the one checked; others may follow it.
    const MessageBox::Shown box = MessageBox::shown().first();
    EXPECT_EQ(box.caption, QStringLiteral("Ошибка выгрузки регистраций"));
    EXPECT_TRUE(box.text.startsWith(
        QStringLiteral("Не удалось записать в базу данных итог обмена с весами \"x\" (%1).")
            .arg(simulator.connection())))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("refused by a trigger")));
    // The registrations themselves still arrive.
    EXPECT_EQ(find<GridView>(QStringLiteral("ReportRegsGrid"))->model()->rowCount(), 2);
}

} // namespace
