/*
 * Drives the report view's save commands through the main window. FileDialog answers with the name
 * set before each click and records the request it was given, and MessageBox records what it
 * showed. The fixture seeds a pack and an operator, starts the window, adds two registrations,
 * opens the report page for January 2024 and enables the buttons the tests click. Each test sets
 * the dialog's answer, clicks a save button, then checks the request, the file on disk or the
 * messages. The last test uses the bare window fixture, so its operator catalogue stays empty.
 */
#include "../export/WorkbookChecks.h"
#include "MainFormFixture.h"
#include "app/FileDialog.h"
#include "app/MessageBox.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolButton>

namespace {

// The two save commands under the report view, through the window, on two registrations.
class ExportCommandsTest : public MainFormFixture {
protected:
    // Catalogue rows are seeded before the window starts, while the registrations go in afterwards
    // through the window's own connection. The ASSERT stops the test if that insert fails, before
    // any save runs on missing data.
    void SetUp() override
    {
        seedSql({QStringLiteral("INSERT INTO packTable (code, name) VALUES ('12', 'Сахар')"),
                 QStringLiteral(
                     "INSERT INTO operatorTable (code, name, pin) VALUES ('7', 'Петров', '1')")});
        startWindow();
        ASSERT_TRUE(m_window->connection().exec(
            QStringLiteral("INSERT INTO reportTable (regId, datetime, operatorCode, packCode, "
                           "weightGr, minGr, maxGr, tareGr) "
                           "VALUES (1, '2024-01-05 10:00:00', '7', '12', 1234, 1000, 1300, 5), "
                           "(2, '2024-01-05 10:00:30', '7', '12', 1000, 1000, 1300, 5)")));
        // Index 1 selects the report page, where the save and navigation buttons live.
        find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
        // The period from 2024-01-01 to 2024-01-31 covers both registrations, made on 2024-01-05.
        // These two dates are the ones the proposed file names quote.
        find<QDateEdit>(QStringLiteral("ReportScalesStartDateEdit"))->setDate(QDate(2024, 1, 1));
        find<QDateEdit>(QStringLiteral("ReportScalesEndDateEdit"))->setDate(QDate(2024, 1, 31));
        // These widgets are enabled by hand so that the tests can click them directly.
        for (const char* name :
             {"ReportRegsSheetButtonsPanel", "ReportSaveToExcelButton", "ReportSaveToJsonButton",
              "ReportGotoGoodsButton", "ReportGotoOperatorsButton"}) {
            find<QWidget>(QString::fromLatin1(name))->setEnabled(true);
        }
        // The target has no extension: the tests either add ".json" or ".xlsx" themselves or leave
        // the dialog to add its default suffix.
        m_target = m_home.home() + QStringLiteral("/Отчет");
    }

    void save(const char* button, const QString& path)
    {
        // An empty path makes the dialog answer as if cancelled. The click then runs the command,
        // which asks the dialog for its file name.
        FileDialog::setNextFileName(path);
        find<QToolButton>(QString::fromLatin1(button))->click();
    }

    // The open result is not checked, so a file that cannot be read comes back as an empty array
    // of size 0.
    static QByteArray bytes(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    QString m_target;
};

// Each case first switches the shown report, then cancels a save. The dialog still records the
// title, suffix and proposed name it was asked with.
TEST_F(ExportCommandsTest, DialogProposesTheShownReportAndThePickersPeriod)
{
    struct Case {
        const char* navigation;
        const char* saveButton;
        QString title;
        QString suffix;
        QString proposed;
    };
    const Case cases[] = {
        {"ReportGotoRegsButton", "ReportSaveToJsonButton", "Сохранить файл JSON", "json",
         "Общий отчет с 2024-01-01 по 2024-01-31"},
        {"ReportGotoGoodsButton", "ReportSaveToExcelButton", "Сохранить файл Excel", "xlsx",
         "Отчет по товарам с 2024-01-01 по 2024-01-31"},
        {"ReportGotoOperatorsButton", "ReportSaveToJsonButton", "Сохранить файл JSON", "json",
         "Отчет по операторам с 2024-01-01 по 2024-01-31"},
    };
    for (const Case& item : cases) {
        find<QToolButton>(QString::fromLatin1(item.navigation))->click();
        save(item.saveButton, QString()); // cancelled
        const FileDialog::SaveRequest request = FileDialog::lastRequest();
        EXPECT_EQ(request.title, item.title);
        EXPECT_EQ(request.defaultSuffix, item.suffix);
        EXPECT_EQ(request.proposedName, item.proposed);
    }
    // Pickers changed after the report: the name follows the pickers.
    find<QDateEdit>(QStringLiteral("ReportScalesEndDateEdit"))->setDate(QDate(2024, 2, 29));
    // The last case left the operators report shown, so only the end date changes in the name:
    // 2024-01-31 becomes 2024-02-29, read from the picker rather than from the report.
    save("ReportSaveToExcelButton", QString());
    EXPECT_EQ(FileDialog::lastRequest().proposedName,
              QStringLiteral("Отчет по операторам с 2024-01-01 по 2024-02-29"));
    // Cancelling a save shows no message.
    EXPECT_TRUE(MessageBox::shown().isEmpty());
}

TEST_F(ExportCommandsTest, ExistingFileIsReplacedWholeAndCancelLeavesIt)
{
    // A 10000-byte file of 'x' stands at the target so the test can tell a kept file from a
    // replaced one.
    QFile old(m_target + QStringLiteral(".json"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(10000, 'x'));
    old.close();
    save("ReportSaveToJsonButton", QString());
    // The cancelled save left the old file untouched, 10000 bytes long.
    EXPECT_EQ(bytes(m_target + QStringLiteral(".json")).size(), 10000);

    // The answer has no extension; the command writes to the target plus ".json".
    save("ReportSaveToJsonButton", m_target); // the default extension is added
    const QByteArray written = bytes(m_target + QStringLiteral(".json"));
    // The file starts and ends with the report's JSON with CRLF line ends, and no 'x' run
    // survives. The old, longer content was therefore replaced whole, not overwritten in place.
    EXPECT_TRUE(written.startsWith("{\r\n  \"reportTable\": [\r\n"));
    EXPECT_TRUE(written.endsWith("  ]\r\n}\r\n"));
    EXPECT_FALSE(written.contains("xxxx")) << written.toStdString();
    // The page is enabled again once the save is done.
    EXPECT_TRUE(find<QWidget>(QStringLiteral("PageControl"))->isEnabled());

    save("ReportSaveToExcelButton", m_target);
    // "PK" opens every zip archive, which an xlsx workbook is.
    EXPECT_TRUE(bytes(m_target + QStringLiteral(".xlsx")).startsWith("PK"));
    EXPECT_TRUE(MessageBox::shown().isEmpty());
}

TEST_F(ExportCommandsTest, FailedWriteKeepsThePreviousFileAndSaysWhy)
{
    // A folder where the file should go: it cannot be replaced, even by root.
    const QString blocked = m_home.home() + QStringLiteral("/blocked.json");
    // The child folder makes "blocked.json" a non-empty directory, so the write to that path
    // fails.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    save("ReportSaveToJsonButton", blocked);
    // Exactly one message is shown, carrying the caption and the start of the text checked below.
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Ошибка сохранения отчета"));
    EXPECT_TRUE(MessageBox::last().text.startsWith(QStringLiteral("Не удалось сохранить файл")));
    // The failed save left the folder and its child in place.
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral("/inside")).isDir());
    // No file, finished or partial, is left in the home folder.
    EXPECT_EQ(QDir(m_home.home()).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("PageControl"))->isEnabled());
}

// The save dialog starts in the user's documents (not the program's working folder), then
// where the last report went.
TEST_F(ExportCommandsTest, TheDialogStartsInDocumentsThenWhereTheLastReportWent)
{
    // With no report saved yet, the dialog should start in the documents folder, or in the home
    // path when that folder does not exist.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    save("ReportSaveToJsonButton", QString()); // cancelled: nothing remembered
    EXPECT_EQ(FileDialog::lastRequest().folder,
              QFileInfo(documents).isDir() ? documents : QDir::homePath());
    const QString elsewhere = m_home.home() + QStringLiteral("/отчеты");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // Saving to "смена" inside the new folder makes that folder the one remembered.
    save("ReportSaveToJsonButton", elsewhere + QStringLiteral("/смена"));
    // The next dialog, for a different format and even if cancelled, starts where the last report
    // went.
    save("ReportSaveToExcelButton", QString());
    EXPECT_EQ(FileDialog::lastRequest().folder, elsewhere);
}

// Each report page saves its own report: the operator page with no operators catalogue at all
// still writes the operator report, not another page's.
using ExportPagesTest = MainFormFixture;

TEST_F(ExportPagesTest, TheOperatorPageWithoutOperatorsSavesTheOperatorReport)
{
    // Only the pack is seeded, so the registration's operator '7' has no catalogue row.
    seedSql({QStringLiteral("INSERT INTO packTable (code, name) VALUES ('12', 'Сахар')")});
    TMainForm& window = startWindow();
    ASSERT_TRUE(window.connection().exec(QStringLiteral(
        "INSERT INTO reportTable (regId, datetime, operatorCode, packCode, weightGr, minGr, "
        "maxGr, tareGr) VALUES (1, '2024-01-05 10:00:00', '7', '12', 1234, 1000, 1300, 5)")));
    find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    // Only the sheet's panel and the operators button are enabled; the save button is clicked
    // without being enabled here.
    for (const char* name : {"ReportRegsSheetButtonsPanel", "ReportGotoOperatorsButton"}) {
        find<QWidget>(QString::fromLatin1(name))->setEnabled(true);
    }
    find<QToolButton>(QStringLiteral("ReportGotoOperatorsButton"))->click();
    const QString target = m_home.home() + QStringLiteral("/operators.xlsx");
    FileDialog::setNextFileName(target);
    find<QToolButton>(QStringLiteral("ReportSaveToExcelButton"))->click();

    EXPECT_TRUE(MessageBox::shown().isEmpty());
    // A1 holds the workbook's title, A5 the header of the goods column and A6 the pack code '12'
    // from the single registration.
    const QJsonObject workbook = WorkbookChecks::readWorkbook(target);
    const QString title = WorkbookChecks::cell(workbook, "A1")[QStringLiteral("v")].toString();
    EXPECT_TRUE(title.startsWith(QStringLiteral("Отчет по операторам за период: ")))
        << title.toStdString();
    // The operator report lists goods, one row per item.
    EXPECT_EQ(WorkbookChecks::cell(workbook, "A5")[QStringLiteral("v")].toString(),
              QStringLiteral("Код товара"));
    EXPECT_EQ(WorkbookChecks::cell(workbook, "A6")[QStringLiteral("v")].toString(),
              QStringLiteral("12"));
}

} // namespace
