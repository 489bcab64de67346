#include "MainFormFixture.h"
#include "PostgresServer.h"
#include "ScalesSimulator.h"
#include "app/FileDialog.h"
#include "app/sheets/GridView.h"
#include "app/sheets/ReportsSheet.h"
#include "archive/ArchiveSettings.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

const QDate kStart(2023, 5, 16);
const QDate kEnd(2023, 5, 17);

// Two units with generated registrations over two days, the catalogues their codes use.
class ArchiveReportsTest : public MainFormFixture {
protected:
    void start(const ScalesSimulator& simulator)
    {
        QStringList statements;
        for (int code = 1; code <= 3; ++code) {
            statements << QStringLiteral("INSERT INTO packTable (isDefault, code, name, "
                                         "nameLowerCase, minGr, maxGr, tareGr) VALUES (0, '%1', "
                                         "'Товар %1', 'товар %1', '990', '1010', '5')")
                              .arg(code)
                       << QStringLiteral("INSERT INTO operatorTable (code, name, pin) VALUES "
                                         "('%1', 'Оператор %1', '1%1')")
                              .arg(code);
        }
        for (int unit = 0; unit < 2; ++unit) {
            statements << QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, "
                                         "name, scalesCode) VALUES (1, 1, '%1', 'Весы %2', '%3')")
                              .arg(simulator.connection(unit))
                              .arg(unit)
                              .arg(70 + unit);
        }
        seedSql(statements);
        startWindow();
    }

    void press(const QDate& start, const QDate& end)
    {
        find<QDateEdit>(QStringLiteral("ReportScalesStartDateEdit"))->setDate(start);
        find<QDateEdit>(QStringLiteral("ReportScalesEndDateEdit"))->setDate(end);
        find<QToolButton>(QStringLiteral("DownloadReportButton"))->click();
    }
    void chooseArchive()
    {
        find<QRadioButton>(QStringLiteral("ReportSourceArchiveRadio"))->setChecked(true);
        EXPECT_EQ(find<QToolButton>(QStringLiteral("DownloadReportButton"))->text(),
                  QStringLiteral("Загрузить из архива"));
    }

    // Every row of a grid as text; sorted when the order is not the point.
    QStringList rows(const char* grid, bool sorted = false)
    {
        auto* view = find<GridView>(QString::fromLatin1(grid));
        QStringList lines;
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column) {
                cells << model->index(row, column).data().toString();
            }
            lines << cells.join(QLatin1Char('|'));
        }
        if (sorted) {
            lines.sort();
        }
        return lines;
    }

    // The registrations list (without its running number), both reports and fill control.
    QStringList views()
    {
        QStringList list;
        for (const QString& row : rows("ReportRegsGrid")) {
            list << row.section(QLatin1Char('|'), 1);
        }
        list.sort();
        QStringList all = list;
        for (const char* button :
             {"ReportGotoOperatorsButton", "ReportGotoGoodsButton", "ReportGotoControlButton"}) {
            find<QToolButton>(QString::fromLatin1(button))->click();
        }
        all << rows("ReportOperatorGrid") << rows("ReportGoodsGrid") << rows("ReportControlGrid");
        find<QToolButton>(QStringLiteral("ReportGotoRegsButton"))->click();
        return all;
    }

    // Two units' two days downloaded `times` times, each showing the same views, then the
    // console started again without the units: what the downloads showed.
    QStringList downloadedThenRestarted(int times = 1)
    {
        QStringList downloaded;
        {
            ScalesSimulator simulator(2, {"--codes", "70,71", "--report-count", "1500",
                                          "--report-goods", "3", "--report-operators", "3"});
            EXPECT_TRUE(simulator.isRunning());
            start(simulator);
            for (int time = 0; time < times; ++time) {
                press(kStart, kEnd);
                const QStringList shown = views();
                EXPECT_TRUE(time == 0 || shown == downloaded) << time;
                downloaded = shown;
            }
        }
        restartWindow();
        return downloaded;
    }

    QString statusLine()
    {
        return find<QStatusBar>(QStringLiteral("StatusLine"))->currentMessage();
    }
};

// Downloaded once, the units switched off, the console started again: "Из архива" gives the
// same registrations, reports and fill control; a shorter period and one unit give their part.
TEST_F(ArchiveReportsTest, NextMonthTheArchiveGivesTheSameReports)
{
    // A second download of the same period adds nothing to the archive.
    const QStringList downloaded = downloadedThenRestarted(2);
    ASSERT_GT(downloaded.size(), 3000);
    EXPECT_EQ(rows("ReportRegsGrid").size(), 0);
    chooseArchive();
    press(kStart, kEnd);
    EXPECT_EQ(views(), downloaded);

    press(kEnd, kEnd);
    const QStringList lastDay = rows("ReportRegsGrid", true);
    EXPECT_GT(lastDay.size(), 0);
    EXPECT_LT(lastDay.size(), 3000);
    for (const QString& row : lastDay) {
        EXPECT_TRUE(row.section(QLatin1Char('|'), 2, 2).startsWith(QStringLiteral("2023-05-17")))
            << row.toStdString();
    }
    // Only unit 71 ticked.
    ASSERT_TRUE(m_window->connection().exec(
        QStringLiteral("UPDATE scales SET usedForRegs = 0 WHERE scalesCode = '70'")));
    press(kStart, kEnd);
    const QStringList one = rows("ReportRegsGrid", true);
    EXPECT_EQ(one.size(), 1500);
    for (const QString& row : one) {
        EXPECT_EQ(row.section(QLatin1Char('|'), 3, 3), QStringLiteral("71"));
    }

    press(QDate(2020, 1, 1), QDate(2020, 1, 1));
    EXPECT_EQ(rows("ReportRegsGrid").size(), 0);
    EXPECT_EQ(statusLine(), QStringLiteral("В архиве нет регистраций за этот период."));

    press(kEnd, kStart);
    EXPECT_EQ(rows("ReportRegsGrid").size(), 0);
    EXPECT_EQ(statusLine(), QStringLiteral("Начало периода (%1) позже его конца (%2): поменяйте "
                                           "даты местами.")
                                .arg(kEnd.toString(QStringLiteral("dd.MM.yyyy")),
                                     kStart.toString(QStringLiteral("dd.MM.yyyy"))));
}

// A period longer than the sheet copies at once opens on its operator report, straight from the
// archive, as its fill control and its list are; all of it is what the download showed.
TEST_F(ArchiveReportsTest, ALongPeriodIsShownWithoutCopyingIt)
{
    const QStringList downloaded = downloadedThenRestarted();
    ASSERT_GT(downloaded.size(), 3000);
    find<ReportsSheet>(QStringLiteral("ReportsSheet"))->archivePeriod().setCopiedAtOnce(2000);
    chooseArchive();
    press(kStart, kEnd);
    EXPECT_EQ(statusLine(), QStringLiteral("За период в архиве %1 регистраций. Отчеты, контроль "
                                           "фасовки и список регистраций строятся прямо из "
                                           "архива.")
                                .arg(QLocale().toString(3000)));
    auto* pages = find<QTabWidget>(QStringLiteral("ReportPageControl"));
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("ReportOperatorsSheet"));
    EXPECT_GT(rows("ReportOperatorGrid").size(), 0);
    find<QToolButton>(QStringLiteral("ReportGotoControlButton"))->click();
    EXPECT_EQ(rows("ReportControlGrid"),
              downloaded.mid(downloaded.size() - rows("ReportControlGrid").size()));
    EXPECT_GT(rows("ReportControlGrid").size(), 0);
    EXPECT_EQ(
        m_window->connection().count(QStringLiteral("SELECT count(*) AS cnt FROM reportTable")), 0);
    // The list too is read from the archive, a screen at a time, and so is its JSON file; its
    // workbook is written from the registrations copied first, after which the JSON file is
    // the same.
    find<QToolButton>(QStringLiteral("ReportGotoRegsButton"))->click();
    EXPECT_EQ(views(), downloaded);
    const QTemporaryDir saved;
    const auto save = [&](const char* button, const QString& name) {
        FileDialog::setNextFileName(saved.filePath(name));
        find<QToolButton>(QString::fromLatin1(button))->click();
        QFile file(saved.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray streamed = save("ReportSaveToJsonButton", QStringLiteral("streamed.json"));
    EXPECT_EQ(streamed.count("\"datetime\""), 3000);
    EXPECT_EQ(
        m_window->connection().count(QStringLiteral("SELECT count(*) AS cnt FROM reportTable")), 0);
    EXPECT_FALSE(save("ReportSaveToExcelButton", QStringLiteral("list.xlsx")).isEmpty());
    EXPECT_EQ(
        m_window->connection().count(QStringLiteral("SELECT count(*) AS cnt FROM reportTable")),
        3000);
    EXPECT_EQ(save("ReportSaveToJsonButton", QStringLiteral("copied.json")), streamed);
    EXPECT_EQ(views(), downloaded);

    // 1,500 of one unit are copied at once, the list shown first.
    ASSERT_TRUE(m_window->connection().exec(
        QStringLiteral("UPDATE scales SET usedForRegs = 0 WHERE scalesCode = '70'")));
    press(kStart, kEnd);
    EXPECT_EQ(rows("ReportRegsGrid").size(), 1500);
    EXPECT_EQ(pages->currentIndex(), 0);
}

// With the archive on a server that is down, the download still fills the reports and says
// how many wait; once the server is back, "Из архива" sends them first and loads them.
TEST_F(ArchiveReportsTest, AServerDownDuringTheDownloadLosesNothing)
{
    PostgresServer server;
    QString whyNot;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")) || !server.start(&whyNot) ||
        !server.createDatabase(QStringLiteral("plant"), &whyNot)) {
        GTEST_SKIP() << "no PostgreSQL server: " << whyNot.toStdString();
    }
    ScalesSimulator simulator(2, {"--codes", "70,71", "--report-count", "40", "--report-goods", "3",
                                  "--report-operators", "3"});
    ASSERT_TRUE(simulator.isRunning());
    start(simulator);
    const ArchiveSettings settings = server.archiveSettings(QStringLiteral("plant"));
    QString error;
    ASSERT_TRUE(settings.save(m_window->connection(), &error));

    ASSERT_TRUE(server.stop());
    press(kStart, kEnd);
    const QStringList downloaded = views();
    EXPECT_EQ(rows("ReportRegsGrid").size(), 80);
    EXPECT_EQ(statusLine(), QStringLiteral("Архив на сервере %1 недоступен: 80 регистраций ждут "
                                           "отправки на этом компьютере и будут отправлены при "
                                           "следующей загрузке. Выгружено регистраций: 80 "
                                           "из 2 из 2 весов")
                                .arg(settings.serverName()));

    ASSERT_TRUE(server.startAgain(&whyNot)) << whyNot.toStdString();
    restartWindow();
    chooseArchive();
    press(kStart, kEnd);
    EXPECT_EQ(views(), downloaded);
    EXPECT_EQ(server.psql(QStringLiteral("plant"),
                          QStringLiteral("SELECT count(*) FROM registrations"), &error),
              QStringLiteral("80"));
}

} // namespace
