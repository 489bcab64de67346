/*
 * Tests for the archive dialog, for both the archive file in the data folder and an archive on a
 * PostgreSQL server. ArchiveFileSql seeds and inspects that file on a connection of its own. The
 * fixture builds the dialog over the main window, finds its widgets by object name and drives
 * them, while MessageBox answers each question with the answer set beforehand and records what was
 * asked. Rows are seeded inside a scope that closes the connection before openDialog, because the
 * dialog counts the archive as it opens. The server tests start a throwaway PostgreSQL server and
 * are skipped when it or Qt's driver is missing.
 */
#include "app/ArchiveDialog.h"
#include "MainFormFixture.h"
#include "PostgresServer.h"
#include "app/MessageBox.h"
#include "archive/ArchiveFile.h"
#include "archive/ArchiveSettings.h"
#include "archive/ServerArchive.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Statements on the data folder's archive file, on a connection of their own.
class ArchiveFileSql {
public:
    // Ensure creates the archive file and its tables if they are missing, so the statements below
    // always find the registrations, outbox and archiveVersion tables.
    explicit ArchiveFileSql(const QString& dataFolder)
    {
        QString error;
        EXPECT_TRUE(ArchiveFile::Ensure(dataFolder, &error)) << error.toStdString();
        // A named connection of its own, so the test's statements never share a connection with
        // the application under test.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(ArchiveFile::path(dataFolder));
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    // Closes before removing, so the connection name is free again for the next ArchiveFileSql in
    // the same test.
    ~ArchiveFileSql()
    {
        QSqlDatabase::database(kName, false).close();
        QSqlDatabase::removeDatabase(kName);
    }

    void exec(const QString& sql)
    {
        QSqlQuery query(QSqlDatabase::database(kName, false));
        EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    }
    qint64 count(const QString& sql)
    {
        QSqlQuery query(QSqlDatabase::database(kName, false));
        // A failed statement or an empty result gives -1, which never equals a row count a test
        // expects.
        return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
    }
    // A registration at local midnight of `date`, in `table` ("registrations" or "outbox").
    // A registration whose time the unit's text did not give: keyed below every date.
    void addUndated(const QString& table, int regId)
    {
        // The key is the smallest 64-bit integer, the one the archive gives a registration with no
        // time; only ms, scalesCode and regId are set, so the other columns take their defaults.
        exec(QStringLiteral("INSERT INTO %1 (ms, scalesCode, regId) VALUES "
                            "(-9223372036854775807 - 1, 'U1', %2)")
                 .arg(table)
                 .arg(regId));
    }
    void addRegistration(const QString& table, const QDate& date, int regId)
    {
        // The columns are the archive's own column list and the values follow its order; regId
        // fills two of them (%4 appears twice), and ms is local midnight of `date` in milliseconds
        // since the epoch.
        exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3, 'U1', %4, %4, NULL, '7', "
                            "'Иванова', '101', 'Сахар', 1000, 990, 1010, 5)")
                 .arg(table, QLatin1String(ArchiveFile::kColumns))
                 .arg(QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch())
                 .arg(regId));
    }

private:
    // One fixed name: only one of these connections may be open at a time, which the tests keep by
    // scoping each instance.
    const QString kName = QStringLiteral("archive-dialog-test");
};

class ArchiveDialogTest : public MainFormFixture {
protected:
    // The dialog goes first because the window is its parent: destroying the window first would
    // delete the dialog under the unique_ptr, which would then delete it again. The session
    // password is cleared so that no later test inherits one.
    void TearDown() override
    {
        m_dialog.reset();
        ServerArchive::setSessionPassword(QString());
        MainFormFixture::TearDown();
    }

    // Opens the dialog over the window as the reports sheet does, and lets it count the
    // archive.
    ArchiveDialog& openDialog()
    {
        if (!m_window) {
            startWindow();
        }
        // Each call replaces, and so destroys, the dialog of the previous call, so a test can
        // reopen it to see fresh counts.
        m_dialog = std::make_unique<ArchiveDialog>(m_window->connection(), m_window->dataFolder(),
                                                   m_window.get());
        m_dialog->show();
        QCoreApplication::processEvents();
        return *m_dialog;
    }
    // Looks a widget up by its object name among the dialog's children; a missing one fails the
    // test and names the widget.
    template <typename T> T* part(const char* name) const
    {
        T* child = m_dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QString text(const char* label) const { return part<QLabel>(label)->text(); }
    void click(const char* button) { part<QPushButton>(button)->click(); }

    // Types the server fields, the server choice made.
    void typeServer(const QString& host, int port, const QString& database, const QString& user,
                    const QString& password)
    {
        // The server choice comes first, because the server fields take input only while it is
        // checked, as ServerFieldsFollowTheChoice shows.
        part<QRadioButton>("ArchiveServerRadio")->click();
        part<QLineEdit>("ArchiveHostEdit")->setText(host);
        part<QSpinBox>("ArchivePortSpin")->setValue(port);
        part<QLineEdit>("ArchiveDatabaseEdit")->setText(database);
        part<QLineEdit>("ArchiveUserEdit")->setText(user);
        part<QLineEdit>("ArchivePasswordEdit")->setText(password);
    }

    // Reads what Save stored in the application's database, not what the dialog shows.
    ArchiveSettings savedSettings() { return ArchiveSettings::load(m_window->connection()); }

    std::unique_ptr<ArchiveDialog> m_dialog;
};

// The count goes through the current locale, so the digit grouping is the one the dialog itself
// produces.
QString rowsText(qint64 rows)
{
    return QStringLiteral("Записей в архиве: ") + QLocale().toString(rows);
}

// Every file under `folder` whose bytes hold `text` in UTF-8 or UTF-16.
QStringList filesHolding(const QString& folder, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // The UTF-16 form is taken in the machine's own byte order, two bytes per UTF-16 unit.
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QStringList found;
    // Hidden and system files are searched too, so that a password written to a dot file or a lock
    // file is still found.
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        if (bytes.contains(utf8) || bytes.contains(utf16)) {
            found << file.fileName();
        }
    }
    return found;
}

TEST_F(ArchiveDialogTest, LocalArchiveIsCountedAndOldRegistrationsRemovedOnlyWhenConfirmed)
{
    // The window has to exist before seeding, since the archive file lives in its data folder.
    startWindow();
    const QDate today = QDate::currentDate();
    {
        ArchiveFileSql archive(m_window->dataFolder());
        // Three registrations over a year old, two of the last week (one at the first minute
        // of the default date: not older than it), and one still waiting for a server.
        archive.addRegistration(QStringLiteral("registrations"), today.addYears(-3), 1);
        archive.addRegistration(QStringLiteral("registrations"), today.addYears(-2), 2);
        archive.addRegistration(QStringLiteral("registrations"), today.addYears(-1).addDays(-1), 3);
        archive.addRegistration(QStringLiteral("registrations"), today.addYears(-1), 4);
        archive.addRegistration(QStringLiteral("registrations"), today.addDays(-7), 5);
        // The row count the dialog shows comes from archiveVersion, so it is set to the five
        // registrations; the outbox row is not part of it.
        archive.exec(QStringLiteral("UPDATE archiveVersion SET registrations = 5"));
        archive.addRegistration(QStringLiteral("outbox"), today, 6);
    }

    openDialog();
    EXPECT_TRUE(part<QRadioButton>("ArchiveLocalRadio")->isChecked());
    EXPECT_EQ(text("ArchiveRowsLabel"), rowsText(5));
    const double megabytes =
        QFileInfo(ArchiveFile::path(m_window->dataFolder())).size() / (1024.0 * 1024.0);
    EXPECT_EQ(text("ArchiveSizeLabel"),
              QStringLiteral("Размер: %1 МБ").arg(QLocale().toString(megabytes, 'f', 1)));
    EXPECT_FALSE(part<QLabel>("ArchiveWaitingLabel")->isHidden());
    EXPECT_EQ(text("ArchiveWaitingLabel"), QStringLiteral("Ждут отправки на сервер: 1"));
    auto* date = part<QDateEdit>("ArchiveRemoveBeforeDate");
    EXPECT_TRUE(date->calendarPopup());
    // The default cut is one year ago: with today minus one year as the date, regIds 1, 2 and 3
    // are older, while regId 4, at midnight of that very date, and regId 5 are not, which leaves
    // 2.
    EXPECT_EQ(date->date(), today.addYears(-1));

    const QString question =
        QStringLiteral("Удалить из архива на этом компьютере все регистрации до %1? Удаленные "
                       "записи нельзя восстановить.")
            .arg(today.addYears(-1).toString(QStringLiteral("dd.MM.yyyy")));
    struct Step {
        QMessageBox::StandardButton answer;
        qint64 left;
        QString status;
    };
    // No leaves all 5 and no status; the first Yes removes 3 and leaves 2; the second Yes finds
    // nothing older and reports 0.
    const Step steps[] = {
        {QMessageBox::No, 5, QString()},
        {QMessageBox::Yes, 2, QStringLiteral("Удалено записей: 3.")},
        // Nothing older is left.
        {QMessageBox::Yes, 2, QStringLiteral("Удалено записей: 0.")},
    };
    // The question is the same on every pass because the date never changes; the stored count in
    // archiveVersion has to follow the table after each removal.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.status.toStdString());
        MessageBox::reset();
        MessageBox::setNextAnswer(step.answer);
        click("ArchiveRemoveButton");
        ASSERT_EQ(MessageBox::shown().size(), 1);
        EXPECT_EQ(MessageBox::last().text, question);
        EXPECT_EQ(MessageBox::last().caption, QStringLiteral("Архив"));
        EXPECT_EQ(text("ArchiveRowsLabel"), rowsText(step.left));
        // A removal says how many went and what the file's size became.
        EXPECT_EQ(
            text("ArchiveStatusLabel").section(QStringLiteral(" Размер файла архива: "), 0, 0),
            step.status);
        // The connection is opened after the click and closed at the end of each pass, so it is
        // never open while the dialog removes rows.
        ArchiveFileSql archive(m_window->dataFolder());
        EXPECT_EQ(archive.count(QStringLiteral("SELECT count(*) FROM registrations")), step.left);
        EXPECT_EQ(archive.count(QStringLiteral("SELECT registrations FROM archiveVersion")),
                  step.left);
        // The waiting row is not the archive's to remove.
        EXPECT_EQ(archive.count(QStringLiteral("SELECT count(*) FROM outbox")), 1);
    }
}

// Registrations without a time are older than any date chosen: they go only when the
// removal names them, waiting ones too.
// The file gives the removed rows' space back, with its bar in the status text; Esc stops
// that pass and the next removal finishes it.
TEST_F(ArchiveDialogTest, ARemovalGivesTheSpaceBackAndEscStopsIt)
{
    startWindow();
    {
        ArchiveFileSql archive(m_window->dataFolder());
        // 20000 rows, each with a 400-character packName, make a file of several megabytes, big
        // enough for giving its space back to take a while. Their ms values of i seconds fall in
        // 1970, older than the default date, so all of them go.
        archive.exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
            "INSERT INTO registrations (ms, scalesCode, regId, packName) "
            "SELECT i * 1000, 'U1', i, printf('%.400c', 'x') FROM n"));
        // One row of today stays, so the second removal removes nothing yet still finishes giving
        // the space back.
        archive.addRegistration(QStringLiteral("registrations"), QDate::currentDate(), 1);
        archive.exec(QStringLiteral("UPDATE archiveVersion SET registrations = 20001"));
    }
    const QString path = ArchiveFile::path(m_window->dataFolder());
    // The size before any removal; after the stopped pass the file is expected to be still this
    // size.
    const qint64 full = QFileInfo(path).size();
    openDialog();

    // Esc the moment the space begins to be given back.
    QTimer watcher;
    // A zero-interval timer fires on every pass of the event loop; while the click's removal runs,
    // the timer fires only if the dialog keeps processing events, which is what lets the Esc land
    // during the job.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (text("ArchiveStatusLabel").startsWith(QStringLiteral("Освобождение места"))) {
            watcher.stop();
            QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
        }
    });
    watcher.start(0);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    click("ArchiveRemoveButton");
    // Esc during the job stops the job only; the dialog stays open and reports the file size as it
    // stands.
    EXPECT_TRUE(m_dialog->isVisible()) << "Esc stopped the job, not the window";
    EXPECT_TRUE(text("ArchiveStatusLabel")
                    .endsWith(QStringLiteral(" Освобождение места остановлено: файл архива "
                                             "занимает %1 МБ, остальное место освободится при "
                                             "следующем удалении.")
                                  .arg(QLocale().toString(full / (1024.0 * 1024.0), 'f', 1))))
        << text("ArchiveStatusLabel").toStdString();

    MessageBox::setNextAnswer(QMessageBox::Yes);
    click("ArchiveRemoveButton");
    const qint64 small = QFileInfo(path).size();
    // With about 20000 rows gone, the finished file is expected to be under a tenth of its earlier
    // size.
    EXPECT_LT(small, full / 10);
    const auto megabytes = [](qint64 bytes) {
        return QLocale().toString(bytes / (1024.0 * 1024.0), 'f', 1);
    };
    // The second removal takes 0 rows but reports the full change in size, from before the first
    // removal to now.
    EXPECT_EQ(text("ArchiveStatusLabel"),
              QStringLiteral("Удалено записей: 0. Размер файла архива: %1 МБ → %2 МБ.")
                  .arg(megabytes(full), megabytes(small)));
    EXPECT_EQ(text("ArchiveSizeLabel"), QStringLiteral("Размер: %1 МБ").arg(megabytes(small)));
    EXPECT_EQ(text("ArchiveRowsLabel"), rowsText(1));
}

TEST_F(ArchiveDialogTest, RegistrationsWithoutATimeGoOnlyWhenNamed)
{
    startWindow();
    const QDate today = QDate::currentDate();
    {
        ArchiveFileSql archive(m_window->dataFolder());
        // One dated row three years old, two undated rows in registrations and one undated row
        // still waiting in outbox.
        archive.addRegistration(QStringLiteral("registrations"), today.addYears(-3), 1);
        archive.addUndated(QStringLiteral("registrations"), 2);
        archive.addUndated(QStringLiteral("registrations"), 3);
        archive.addUndated(QStringLiteral("outbox"), 4);
        archive.exec(QStringLiteral("UPDATE archiveVersion SET registrations = 3"));
    }
    openDialog();
    auto* undated = part<QCheckBox>("ArchiveRemoveUndatedCheck");
    EXPECT_FALSE(undated->isHidden());
    EXPECT_FALSE(undated->isChecked());
    // The checkbox counts only the undated rows in registrations (3 after the seeding), and the
    // row label repeats them separately.
    EXPECT_EQ(undated->text(), QStringLiteral("Удалить и регистрации без даты и времени (3)"));
    EXPECT_EQ(text("ArchiveRowsLabel"),
              rowsText(3) + QStringLiteral("; без даты и времени (не входят ни в один "
                                           "период): 3"));

    // Unchecked, the removal takes only the dated row (1) and leaves both undated rows and the
    // waiting one.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    click("ArchiveRemoveButton");
    EXPECT_TRUE(text("ArchiveStatusLabel")
                    .startsWith(QStringLiteral("Удалено записей: 1. Размер файла архива: ")));
    {
        ArchiveFileSql archive(m_window->dataFolder());
        EXPECT_EQ(archive.count(QStringLiteral("SELECT count(*) FROM registrations")), 2);
        EXPECT_EQ(archive.count(QStringLiteral("SELECT count(*) FROM outbox")), 1);
    }

    // Checked, the removal takes the two undated rows in registrations and the undated one in
    // outbox; the status counts 2, and with none left the checkbox hides.
    undated->setChecked(true);
    MessageBox::reset();
    MessageBox::setNextAnswer(QMessageBox::Yes);
    click("ArchiveRemoveButton");
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_TRUE(
        MessageBox::last().text.contains(QStringLiteral(" и все регистрации без даты и времени? ")))
        << MessageBox::last().text.toStdString();
    EXPECT_TRUE(text("ArchiveStatusLabel")
                    .startsWith(QStringLiteral("Удалено записей: 2. Размер файла архива: ")));
    ArchiveFileSql archive(m_window->dataFolder());
    EXPECT_EQ(archive.count(QStringLiteral("SELECT count(*) FROM registrations")), 0);
    EXPECT_EQ(archive.count(QStringLiteral("SELECT count(*) FROM outbox")), 0);
    EXPECT_TRUE(undated->isHidden());
}

TEST_F(ArchiveDialogTest, ServerFieldsFollowTheChoice)
{
    openDialog();
    // Every widget that belongs only to the server choice, the check button included.
    const char* serverFields[] = {"ArchiveHostEdit", "ArchivePortSpin",     "ArchiveDatabaseEdit",
                                  "ArchiveUserEdit", "ArchivePasswordEdit", "ArchiveCheckButton"};
    // The port defaults to 5432, PostgreSQL's usual port, and is held to the valid TCP range.
    EXPECT_EQ(part<QSpinBox>("ArchivePortSpin")->value(), 5432);
    EXPECT_EQ(part<QSpinBox>("ArchivePortSpin")->minimum(), 1);
    EXPECT_EQ(part<QSpinBox>("ArchivePortSpin")->maximum(), 65535);
    EXPECT_EQ(part<QLineEdit>("ArchivePasswordEdit")->echoMode(), QLineEdit::Password);
    // Server, then local, then server again, so that the fields are seen both to disable and to
    // enable again.
    for (const char* radio : {"ArchiveServerRadio", "ArchiveLocalRadio", "ArchiveServerRadio"}) {
        part<QRadioButton>(radio)->click();
        const bool onServer = qstrcmp(radio, "ArchiveServerRadio") == 0;
        for (const char* field : serverFields) {
            EXPECT_EQ(part<QWidget>(field)->isEnabled(), onServer) << radio << " " << field;
        }
    }
}

TEST_F(ArchiveDialogTest, ServerSettingsAreStoredInTheDatabaseButNeverThePassword)
{
    // The password holds both ASCII and Cyrillic characters, so that a copy in either encoding or
    // a copy of its ASCII part alone is caught below.
    const QString password = QStringLiteral("kv-Secret-7731-Пароль");
    // A socket folder with no server in it: the count after saving fails at once.
    QTemporaryDir nowhere;
    openDialog();
    typeServer(nowhere.path(), 6543, QStringLiteral("весы_архив"), QStringLiteral("оператор"),
               password);
    // Save succeeds even though the server cannot be reached: it stores the settings and asks
    // nothing.
    click("ArchiveSaveButton");
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(MessageBox::shown().isEmpty());

    // Cancel keeps what was saved, whatever was typed.
    openDialog();
    part<QRadioButton>("ArchiveLocalRadio")->click();
    part<QLineEdit>("ArchiveHostEdit")->setText(QStringLiteral("другой"));
    click("ArchiveCancelButton");
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);

    // The next start reads them back.
    m_dialog.reset();
    // The dialog is destroyed first, since it is a child of the window being replaced.
    restartWindow();
    const ArchiveSettings saved = savedSettings();
    EXPECT_TRUE(saved.onServer);
    EXPECT_EQ(saved.host, nowhere.path());
    EXPECT_EQ(saved.port, 6543);
    EXPECT_EQ(saved.database, QStringLiteral("весы_архив"));
    EXPECT_EQ(saved.user, QStringLiteral("оператор"));
    openDialog();
    EXPECT_TRUE(part<QRadioButton>("ArchiveServerRadio")->isChecked());
    EXPECT_EQ(part<QLineEdit>("ArchiveHostEdit")->text(), nowhere.path());
    EXPECT_EQ(part<QSpinBox>("ArchivePortSpin")->value(), 6543);
    EXPECT_EQ(part<QLineEdit>("ArchiveDatabaseEdit")->text(), QStringLiteral("весы_архив"));
    EXPECT_EQ(part<QLineEdit>("ArchiveUserEdit")->text(), QStringLiteral("оператор"));
    // The server cannot be counted: the counts say so and the reason is shown.
    EXPECT_EQ(text("ArchiveRowsLabel"), QStringLiteral("Записей в архиве: —"));
    EXPECT_TRUE(text("ArchiveStatusLabel")
                    .startsWith(QStringLiteral("Не удалось подключиться к серверу архива")))
        << text("ArchiveStatusLabel").toStdString();
    // The password lives in memory for this run only.
    EXPECT_EQ(part<QLineEdit>("ArchivePasswordEdit")->text(), password);
    click("ArchiveCancelButton");
    m_window->close();
    // Both the whole password and its ASCII part are searched for in every file under the test
    // home, the settings database included.
    for (const QString& written : {password, QStringLiteral("kv-Secret-7731")}) {
        EXPECT_EQ(filesHolding(m_home.home(), written), QStringList()) << written.toStdString();
    }
}

TEST_F(ArchiveDialogTest, SavingRefusesAServerWithoutItsNameOrDatabase)
{
    struct Case {
        const char* name;
        QString host;
        QString database;
    };
    // Blank spaces count as no server at all, like an empty host.
    const Case cases[] = {
        {"no server", QString(), QStringLiteral("archive")},
        {"blank server", QStringLiteral("   "), QStringLiteral("archive")},
        {"no database", QStringLiteral("db.example"), QString()},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        MessageBox::reset();
        openDialog();
        typeServer(item.host, 5432, item.database, QString(), QString());
        click("ArchiveSaveButton");
        ASSERT_EQ(MessageBox::shown().size(), 1);
        EXPECT_EQ(MessageBox::last().text, QStringLiteral("Укажите сервер и базу данных архива."));
        EXPECT_EQ(MessageBox::last().icon, QMessageBox::Critical);
        EXPECT_TRUE(m_dialog->isVisible());
        // The refusal leaves the dialog open and stores nothing, so the saved choice is still the
        // local archive.
        EXPECT_FALSE(savedSettings().onServer);
    }
    // The same empty fields are no matter for the archive on this computer.
    MessageBox::reset();
    // The dialog of the last case is still open with its empty fields; choosing the local archive
    // is enough to save.
    part<QRadioButton>("ArchiveLocalRadio")->click();
    click("ArchiveSaveButton");
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    EXPECT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(savedSettings().onServer);
}

class ArchiveDialogServerTest : public ArchiveDialogTest {
protected:
    void SetUp() override
    {
        // Both Qt's PostgreSQL driver and a local server are needed; without either the test is
        // skipped rather than failed.
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            GTEST_SKIP() << "Qt's QPSQL driver is not installed (libqt6sql6-psql)";
        }
        QString why;
        if (!m_server.start(&why)) {
            GTEST_SKIP() << why.toStdString();
        }
        QString error;
        ASSERT_TRUE(m_server.createDatabase(QStringLiteral("archive"), &error))
            << error.toStdString();
        // No password but the ones the test gives: not the user's own file.
        m_hadPassFile = qEnvironmentVariableIsSet("PGPASSFILE");
        m_previousPassFile = qgetenv("PGPASSFILE");
        qputenv("PGPASSFILE", QFile::encodeName(m_home.home() + QStringLiteral("/no-pgpass")));
    }
    void TearDown() override
    {
        // The base teardown runs first, so the dialog and window are gone before the environment
        // variable is put back as it was.
        ArchiveDialogTest::TearDown();
        if (m_hadPassFile) {
            qputenv("PGPASSFILE", m_previousPassFile);
        } else {
            qunsetenv("PGPASSFILE");
        }
    }

    // Fills the fields with the test server's socket folder, port and user; only the database and
    // password vary.
    void typeServer(const QString& database, const QString& password = QString())
    {
        ArchiveDialogTest::typeServer(m_server.socketFolder(), m_server.port(), database,
                                      m_server.user(), password);
    }
    QString psql(const QString& sql)
    {
        QString error;
        const QString output = m_server.psql(QStringLiteral("archive"), sql, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return output;
    }
    // Whether the archive, with the password the server archive holds now, can be opened.
    bool opensWithSessionPassword()
    {
        // A fresh ServerArchive holds nothing of its own but these settings, so whether it opens
        // once passwords are required shows what the session password is.
        const ArchiveSettings settings = m_server.archiveSettings(QStringLiteral("archive"));
        ServerArchive server(settings);
        QString error;
        return server.open(&error);
    }

    PostgresServer m_server;
    QByteArray m_previousPassFile;
    bool m_hadPassFile = false;
};

TEST_F(ArchiveDialogServerTest, CheckConnectsWithTheFieldsAsTypedWithoutSavingThem)
{
    openDialog();
    struct Case {
        QString database;
        QString status; // its beginning
    };
    // In order: a database that does not exist fails with a message naming the socket folder,
    // port, database and user; the real one connects; an empty name is refused before any
    // connection is tried.
    const Case cases[] = {
        {QStringLiteral("missing"),
         QStringLiteral("Не удалось подключиться к серверу архива %1:%2/missing (пользователь "
                        "kvarnel). Проверьте адрес, порт и имя базы данных")
             .arg(m_server.socketFolder())
             .arg(m_server.port())},
        {QStringLiteral("archive"), QStringLiteral("Соединение установлено.")},
        {QString(), QStringLiteral("Укажите сервер и базу данных архива.")},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.database.toStdString());
        typeServer(item.database);
        click("ArchiveCheckButton");
        EXPECT_TRUE(text("ArchiveStatusLabel").startsWith(item.status))
            << text("ArchiveStatusLabel").toStdString();
        EXPECT_FALSE(part<QLabel>("ArchiveStatusLabel")->isHidden());
    }
    // A check reports only in the status label, never with a message box.
    EXPECT_TRUE(MessageBox::shown().isEmpty());
    // The check made the archive's tables; nothing was saved.
    EXPECT_EQ(psql(QStringLiteral("SELECT count(*) FROM registrations")), QStringLiteral("0"));
    EXPECT_FALSE(savedSettings().onServer);
    EXPECT_TRUE(m_dialog->isVisible());
}

TEST_F(ArchiveDialogServerTest, ServerArchiveIsCountedAndOldRegistrationsRemoved)
{
    const QDate today = QDate::currentDate();
    openDialog();
    typeServer(QStringLiteral("archive"));
    // Saving recounts against the server, so the empty new archive shows 0.
    click("ArchiveSaveButton");
    ASSERT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(text("ArchiveRowsLabel"), rowsText(0));

    QStringList values;
    // Three registrations at noon: two years ago, one year and three days ago, and today, with
    // regIds 1, 2 and 3 in that order. With the default date one year ago, the first two go.
    for (const QDate& date : {today.addYears(-2), today.addYears(-1).addDays(-3), today}) {
        values << QStringLiteral("(%1, 'U1', %2)")
                      .arg(QDateTime(date, QTime(12, 0)).toMSecsSinceEpoch())
                      .arg(values.size() + 1);
    }
    psql(QStringLiteral("INSERT INTO registrations (ms, scalesCode, regId) VALUES ") +
         values.join(QStringLiteral(", ")));
    {
        ArchiveFileSql archive(m_window->dataFolder());
        // The waiting rows sit in the local file's outbox even with a server archive, and are
        // counted there.
        archive.addRegistration(QStringLiteral("outbox"), today, 10);
        archive.addRegistration(QStringLiteral("outbox"), today, 11);
    }

    openDialog();
    EXPECT_EQ(text("ArchiveRowsLabel"), rowsText(3));
    EXPECT_TRUE(text("ArchiveSizeLabel").startsWith(QStringLiteral("Размер: ")));
    EXPECT_TRUE(text("ArchiveSizeLabel").endsWith(QStringLiteral(" МБ")));
    EXPECT_EQ(text("ArchiveWaitingLabel"), QStringLiteral("Ждут отправки на сервер: 2"));
    EXPECT_FALSE(part<QLabel>("ArchiveWaitingLabel")->isHidden());
    // The status label stays hidden when counting on the server succeeded.
    EXPECT_TRUE(part<QLabel>("ArchiveStatusLabel")->isHidden());

    MessageBox::setNextAnswer(QMessageBox::Yes);
    click("ArchiveRemoveButton");
    ASSERT_EQ(MessageBox::shown().size(), 1);
    EXPECT_TRUE(MessageBox::last().text.startsWith(
        QStringLiteral("Удалить из архива на сервере %1:%2/archive все регистрации до %3?")
            .arg(m_server.socketFolder())
            .arg(m_server.port())
            .arg(today.addYears(-1).toString(QStringLiteral("dd.MM.yyyy")))))
        << MessageBox::last().text.toStdString();
    // On a server the status gives only the count removed, since the server gives the space back
    // itself.
    EXPECT_EQ(text("ArchiveStatusLabel"),
              QStringLiteral("Удалено записей: 2. Место на сервере освободится, когда сервер "
                             "выполнит свою очистку (VACUUM)."));
    EXPECT_EQ(text("ArchiveRowsLabel"), rowsText(1));
    EXPECT_EQ(psql(QStringLiteral("SELECT regId FROM registrations")), QStringLiteral("3"));
}

TEST_F(ArchiveDialogServerTest, RegistrationsWithoutATimeGoOnlyWhenNamed)
{
    openDialog();
    typeServer(QStringLiteral("archive"));
    click("ArchiveSaveButton");
    ASSERT_EQ(m_dialog->result(), QDialog::Accepted);
    // One registration with the smallest 64-bit key, the undated one, and one at one second after
    // the epoch, older than any default date.
    psql(QStringLiteral("INSERT INTO registrations (ms, scalesCode, regId) VALUES "
                        "(-9223372036854775808, 'U1', 1), (1000, 'U1', 2)"));
    openDialog();
    auto* undated = part<QCheckBox>("ArchiveRemoveUndatedCheck");
    // Not counted on the server: offered without a number.
    EXPECT_FALSE(undated->isHidden());
    EXPECT_EQ(undated->text(), QStringLiteral("Удалить и регистрации без даты и времени"));
    // Unchecked, the first removal takes only the dated row; checked, the second takes the undated
    // row; each reports 1.
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named);
        undated->setChecked(named);
        MessageBox::setNextAnswer(QMessageBox::Yes);
        click("ArchiveRemoveButton");
        EXPECT_EQ(text("ArchiveStatusLabel"),
                  QStringLiteral("Удалено записей: 1. Место на сервере освободится, когда сервер "
                                 "выполнит свою очистку (VACUUM)."));
        EXPECT_EQ(psql(QStringLiteral("SELECT count(*) FROM registrations")),
                  named ? QStringLiteral("0") : QStringLiteral("1"));
    }
}

TEST_F(ArchiveDialogServerTest, TypedPasswordIsUsedForTheRunAndForgottenOnCancel)
{
    const QString password = QStringLiteral("kv-Secret-7731");
    // The test server's role gets a password, and the pg_hba.conf written next makes every socket
    // client give it; the server has to restart to read the file.
    psql(QStringLiteral("ALTER ROLE kvarnel PASSWORD '%1'").arg(password));
    // From now on the server asks every client for the password.
    const QString hba = m_server.socketFolder() + QStringLiteral("/data/pg_hba.conf");
    {
        QFile file(hba);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << hba.toStdString();
        file.write("local all all scram-sha-256\n");
    }
    ASSERT_TRUE(m_server.stop());
    QString why;
    ASSERT_TRUE(m_server.startAgain(&why)) << why.toStdString();

    // Saving an empty password forgets one saved earlier in this run.
    openDialog();
    // Clearing the field before saving drops any session password, so the checks below start with
    // none.
    part<QLineEdit>("ArchivePasswordEdit")->clear();
    click("ArchiveSaveButton");
    ASSERT_EQ(m_dialog->result(), QDialog::Accepted);

    struct Case {
        QString typed;
        bool connects;
    };
    // Only the right password connects; an empty or wrong one fails.
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral("wrong"), false},
        {password, true},
    };
    openDialog();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.typed.toStdString());
        typeServer(QStringLiteral("archive"), item.typed);
        click("ArchiveCheckButton");
        EXPECT_EQ(text("ArchiveStatusLabel") == QStringLiteral("Соединение установлено."),
                  item.connects)
            << text("ArchiveStatusLabel").toStdString();
    }
    // The successful check has left the right password as the session password.
    EXPECT_TRUE(opensWithSessionPassword());
    // Cancel: a password only checked is not kept.
    click("ArchiveCancelButton");
    // Cancel takes back the password that was only checked.
    EXPECT_FALSE(opensWithSessionPassword());

    openDialog();
    // Nothing is kept after the cancel, so the field opens empty.
    EXPECT_EQ(part<QLineEdit>("ArchivePasswordEdit")->text(), QString());
    typeServer(QStringLiteral("archive"), password);
    click("ArchiveSaveButton");
    ASSERT_EQ(m_dialog->result(), QDialog::Accepted);
    EXPECT_EQ(text("ArchiveRowsLabel"), rowsText(0));
    EXPECT_TRUE(opensWithSessionPassword());
    m_window->close();
    // The password was only ever held in memory: no file under the test home holds it.
    EXPECT_EQ(filesHolding(m_home.home(), password), QStringList());
}

TEST_F(ArchiveDialogTest, WindowKeepsAnsweringWhileAServerKeepsSilent)
{
    // A "server" that takes the connection and never answers: the check waits for the
    // connection's time limit.
    QTemporaryDir folder(QStringLiteral("/tmp/kvarnel-silent-XXXXXX"));
    QLocalServer silent;
    // The socket file name a PostgreSQL client looks for in a socket folder for port 5432; the
    // local server accepts the connection and never replies.
    ASSERT_TRUE(silent.listen(folder.filePath(QStringLiteral(".s.PGSQL.5432"))))
        << silent.errorString().toStdString();

    openDialog();
    typeServer(folder.path(), 5432, QStringLiteral("archive"), QString(), QString());
    struct Seen {
        bool answered = false;
        bool checkEnabled = true;
        bool saveEnabled = true;
        bool visibleAfterEsc = false;
        QString status;
    } seen;
    // The single shot can run only while the check keeps the event loop going; it records the
    // state during the wait, then rejects the dialog the way Esc does.
    QTimer::singleShot(0, m_dialog.get(), [&] {
        seen.answered = true;
        seen.checkEnabled = part<QPushButton>("ArchiveCheckButton")->isEnabled();
        seen.saveEnabled = part<QPushButton>("ArchiveSaveButton")->isEnabled();
        seen.status = text("ArchiveStatusLabel");
        m_dialog->reject();
        seen.visibleAfterEsc = m_dialog->isVisible();
    });
    click("ArchiveCheckButton");
    EXPECT_TRUE(seen.answered);
    // While waiting, both Check and Save are disabled, so no second connection or save can start.
    EXPECT_FALSE(seen.checkEnabled);
    EXPECT_FALSE(seen.saveEnabled);
    // The reject during the wait does not close the dialog.
    EXPECT_TRUE(seen.visibleAfterEsc);
    EXPECT_TRUE(seen.status.startsWith(QStringLiteral("Подключение к серверу")))
        << seen.status.toStdString();
    // Once the time limit has passed, the check reports the failure and Check is enabled again.
    EXPECT_TRUE(text("ArchiveStatusLabel")
                    .startsWith(QStringLiteral("Не удалось подключиться к серверу архива")))
        << text("ArchiveStatusLabel").toStdString();
    EXPECT_TRUE(part<QPushButton>("ArchiveCheckButton")->isEnabled());
    EXPECT_TRUE(m_dialog->isVisible());
}

} // namespace
