/*
 * Tests how a failed or successful save of a report is reported in each format. SetUp seeds a
 * pack, an operator and a nominal, starts the window, and stores two registrations in the report
 * range. It also enables the report page's buttons and opens the temporary output folder to other
 * users. save() presets the file dialog's answer, clicks a save button and returns the first
 * paragraph of the message, or "(сохранено)" if none was shown. OrdinaryRights lowers the
 * effective user and group while a rights case saves. SmallDisk gives a filesystem that can be
 * filled, and UrlCatcher collects the URLs the window opens.
 */
#include "MainFormFixture.h"
#include "SmallDisk.h"
#include "UrlCatcher.h"
#include "app/FileDialog.h"
#include "app/MessageBox.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

#include <cstdlib>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

// Root writes through any file mode: the cases of rights save with an ordinary user's rights
// meanwhile, as the console's users have them.
class OrdinaryRights {
public:
    // Only a process whose effective user is 0 changes anything. The group goes first, since
    // setegid is refused once the effective user is no longer root.
    OrdinaryRights()
    {
        if (::geteuid() == 0 && ::setegid(kNobody) == 0) {
            // The result is not checked here; held() tells whether the change took.
            [[maybe_unused]] const int user = ::seteuid(kNobody);
        }
    }
    ~OrdinaryRights()
    {
        // The effective user is brought back before the group, since setegid(0) needs the
        // privileges seteuid(0) restores.
        if (::getegid() != 0 && ((::geteuid() != 0 && ::seteuid(0) != 0) || ::setegid(0) != 0)) {
            std::abort(); // the rest of the run would not have the test's rights
        }
    }
    OrdinaryRights(const OrdinaryRights&) = delete;
    OrdinaryRights& operator=(const OrdinaryRights&) = delete;

    // True whenever the effective user is not root, including when the process never was root.
    bool held() const { return ::geteuid() != 0; }

private:
    // Used as both the user and the group id.
    static constexpr uid_t kNobody = 65534;
};

// A save that cannot be done names its cause in the same words whatever the format: the
// operator report as a workbook and as JSON, fill control as a PDF.
class SaveErrorsTest : public MainFormFixture {
protected:
    void SetUp() override
    {
        seedSql({QStringLiteral("INSERT INTO packTable (code, name) VALUES ('101', 'Сахар')"),
                 QStringLiteral("INSERT INTO operatorTable (code, name, pin) VALUES ('7', "
                                "'Петров', '1')"),
                 QStringLiteral("INSERT INTO packNominal (code, nominalGr) VALUES ('101', 100)")});
        startWindow();
        ASSERT_TRUE(m_window->connection().exec(QStringLiteral(
            "INSERT INTO reportTable (datetime, operatorCode, packCode, packName, weightGr, minGr, "
            "maxGr) VALUES ('2023-05-17 10:00:00', '7', '101', 'сахар', 101, 95, 110), "
            "('2023-05-17 10:01:00', '7', '101', 'сахар', 102, 95, 110)")));
        find<QDateEdit>(QStringLiteral("ReportScalesStartDateEdit"))->setDate(QDate(2023, 5, 1));
        find<QDateEdit>(QStringLiteral("ReportScalesEndDateEdit"))->setDate(QDate(2023, 5, 17));
        find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
        for (const char* name : {"ReportRegsSheetButtonsPanel", "ReportGotoOperatorsButton",
                                 "ReportGotoControlButton"}) {
            find<QWidget>(QString::fromLatin1(name))->setEnabled(true);
        }
        // The temporary folder must exist before files are made in it.
        ASSERT_TRUE(m_out.isValid());
        // Open to the ordinary user the rights cases run as.
        QFile::setPermissions(m_out.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther);
    }

    struct Format {
        const char* name;
        const char* page;   // the navigation button of the page saved
        const char* button; // its save button
        const char* suffix;
    };

    void showPage(const Format& format)
    {
        find<QToolButton>(QString::fromLatin1(format.page))->click();
    }

    // The message of one save of the page shown to `fileName`, up to the support details.
    QString save(const Format& format, const QString& fileName)
    {
        MessageBox::reset();
        FileDialog::setNextFileName(fileName);
        find<QToolButton>(QString::fromLatin1(format.button))->click();
        if (MessageBox::shown().isEmpty()) {
            return QStringLiteral("(сохранено)");
        }
        // The text before the first blank line is kept, so the details that follow are left out of
        // the comparison.
        return MessageBox::last().text.section(QStringLiteral("\r\n\r\n"), 0, 0);
    }

    QTemporaryDir m_out;
};

TEST_F(SaveErrorsTest, EachCauseHasOneMessageForEveryFormat)
{
    const Format formats[] = {
        {"xlsx", "ReportGotoOperatorsButton", "ReportSaveToExcelButton", ".xlsx"},
        {"JSON", "ReportGotoOperatorsButton", "ReportSaveToJsonButton", ".json"},
        {"PDF", "ReportGotoControlButton", "ReportSaveToPdfButton", ".pdf"},
    };
    // ordinaryRights marks the causes that root would get past, which must run under
    // OrdinaryRights.
    struct Cause {
        const char* name;
        const char* text;
        bool ordinaryRights;
        // Makes the cause for a file in `folder`; gives the file's name.
        std::function<QString(const QString& folder, const QString& suffix)> make;
    };
    const Cause causes[] = {
        {"missing folder", "папка не найдена. Проверьте путь к файлу или выберите другую папку.",
         false,
         [](const QString& folder, const QString& suffix) {
             // The folder "нет такой" is never created, so the parent of the file is missing.
             return folder + QStringLiteral("/нет такой/отчет") + suffix;
         }},
        {"folder in the file's place", "с таким именем уже есть папка. Выберите другое имя файла.",
         false,
         [](const QString& folder, const QString& suffix) {
             const QString name = folder + QStringLiteral("/отчет") + suffix;
             // A folder made at the very path of the file.
             QDir().mkpath(name);
             return name;
         }},
        {"write-protected file",
         "файл защищен от записи. Снимите с файла защиту от записи или сохраните его под "
         "другим именем.",
         true,
         [](const QString& folder, const QString& suffix) {
             const QString name = folder + QStringLiteral("/отчет") + suffix;
             QFile file(name);
             file.open(QIODevice::WriteOnly);
             file.write("old");
             file.close();
             // The file holds "old" and is left readable only, so the check after the save can see
             // it untouched.
             file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadOther);
             return name;
         }},
        {"no right on the folder",
         "нет права записи в папку. Выберите другую папку или попросите администратора дать "
         "право записи в неё.",
         true,
         [](const QString& folder, const QString& suffix) {
             const QString locked = folder + QStringLiteral("/закрытая");
             QDir().mkpath(locked);
             // No write bit for anyone, so only an ordinary user is refused.
             QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadOther | QFileDevice::ExeOther);
             return locked + QStringLiteral("/отчет") + suffix;
         }},
    };
    int caseNumber = 0;
    for (const Cause& cause : causes) {
        for (const Format& format : formats) {
            SCOPED_TRACE(std::string(cause.name) + ", " + format.name);
            // Each cause and format gets its own numbered folder, so no case sees files left by
            // another.
            const QString folder = m_out.path() + QStringLiteral("/%1").arg(++caseNumber);
            QDir().mkpath(folder);
            // The folder takes the output folder's open rights, so the ordinary user can act
            // inside it.
            QFile::setPermissions(folder, QFile::permissions(m_out.path()));
            const QString fileName = cause.make(folder, QString::fromLatin1(format.suffix));
            showPage(format);
            // Rights are dropped only for the rights causes and given back right after the save,
            // before the file is read back.
            std::optional<OrdinaryRights> rights;
            if (cause.ordinaryRights) {
                rights.emplace();
                if (!rights->held()) {
                    ADD_FAILURE() << "cannot save with an ordinary user's rights";
                    // Skips the checks of this case; the optional gives the rights back as it goes
                    // out of scope.
                    continue;
                }
            }
            const QString said = save(format, fileName);
            rights.reset();
            // A file that was there stays as it was.
            if (QFile old(fileName); old.exists() && !QFileInfo(fileName).isDir()) {
                ASSERT_TRUE(old.open(QIODevice::ReadOnly));
                EXPECT_EQ(old.readAll(), QByteArray("old"));
            }
            // The path is shown with native separators, followed by the cause's sentence.
            EXPECT_EQ(said,
                      QStringLiteral("Не удалось сохранить файл \"%1\": %2")
                          .arg(QDir::toNativeSeparators(fileName), QString::fromUtf8(cause.text)));
        }
    }
}

// A full disk, mid-file: the same words for every format, the system's text for support.
TEST_F(SaveErrorsTest, AFullDiskIsNamedForEveryFormat)
{
    // A filesystem of 1 << 20 bytes, one MiB; the test is skipped where one cannot be made.
    SmallDisk disk(1 << 20);
    if (!disk.usable()) {
        GTEST_SKIP() << disk.why().toStdString();
    }
    for (const Format& format :
         {Format{"xlsx", "ReportGotoOperatorsButton", "ReportSaveToExcelButton", ".xlsx"},
          Format{"JSON", "ReportGotoOperatorsButton", "ReportSaveToJsonButton", ".json"},
          Format{"PDF", "ReportGotoControlButton", "ReportSaveToPdfButton", ".pdf"}}) {
        SCOPED_TRACE(format.name);
        showPage(format);
        // The disk is filled completely before each format, so the save runs out of space partway
        // through.
        ASSERT_TRUE(disk.leaveFree(0));
        const QString fileName = disk.path() + QStringLiteral("/отчет") + format.suffix;
        EXPECT_EQ(save(format, fileName),
                  QStringLiteral("Не удалось сохранить файл \"%1\": на диске нет свободного "
                                 "места. Освободите место на диске и повторите действие.")
                      .arg(QDir::toNativeSeparators(fileName)));
        disk.unfill();
        // After the disk is emptied, no file, hidden or not, remains from the failed save.
        EXPECT_TRUE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// A saved report names its file in the status line, with its folder a click away until the
// next job's line takes the place.
TEST_F(SaveErrorsTest, ASavedFileIsNamedWithItsFolderAtHand)
{
    auto* line = find<QStatusBar>(QStringLiteral("StatusLine"));
    auto* openFolder = find<QToolButton>(QStringLiteral("OpenFolderButton"));
    // The catcher records opened URLs, so the click below can be checked.
    UrlCatcher catcher;
    for (const Format& format :
         {Format{"xlsx", "ReportGotoOperatorsButton", "ReportSaveToExcelButton", ".xlsx"},
          Format{"JSON", "ReportGotoOperatorsButton", "ReportSaveToJsonButton", ".json"},
          Format{"PDF", "ReportGotoControlButton", "ReportSaveToPdfButton", ".pdf"}}) {
        SCOPED_TRACE(format.name);
        const QString folder = m_out.path() + QStringLiteral("/") + format.name;
        QDir().mkpath(folder);
        const QString fileName = folder + QStringLiteral("/отчет") + format.suffix;
        showPage(format);
        ASSERT_EQ(save(format, fileName), QStringLiteral("(сохранено)"));
        EXPECT_EQ(line->currentMessage(),
                  QStringLiteral("Сохранено: ") + QDir::toNativeSeparators(fileName));
        EXPECT_FALSE(openFolder->isHidden());
        catcher.opened.clear();
        openFolder->click();
        // Exactly one URL is opened: the folder that holds the saved file.
        EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
        // A new note takes the place of the save line and hides the folder button.
        m_window->ShowNote(QStringLiteral("Опрошено весов: 1, в сети: 1"));
        EXPECT_TRUE(openFolder->isHidden());
    }
}

} // namespace
