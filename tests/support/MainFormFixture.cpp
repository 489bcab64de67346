/*
 * Drives the main window in tests. seedSql writes rows into the data folder's database before the
 * window starts, and startWindow shows the window and runs pending events. The remaining helpers
 * find the window's widgets by object name, steer it to the fill-control page and read back the
 * scales registry through the window's own connection. TearDown closes the window and resets the
 * message box and file dialog after every test.
 */
#include "MainFormFixture.h"

#include "app/FileDialog.h"
#include "app/MessageBox.h"
#include "storage/Database.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QToolButton>

// The window is closed before it is destroyed, and MessageBox and FileDialog are reset so nothing
// set in one test reaches the next.
void MainFormFixture::TearDown()
{
    if (m_window) {
        m_window->close();
        m_window.reset();
    }
    MessageBox::reset();
    FileDialog::reset();
}

// The schema is ensured first so the statements can target its tables. The separate "seed"
// connection is closed and removed before the window opens its own.
void MainFormFixture::seedSql(const QStringList& statements)
{
    QDir().mkpath(m_home.dataFolder());
    ASSERT_TRUE(EnsureSchema(m_home.dataFolder()).opened);
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(m_home.dataFolder() + QStringLiteral("Kvarnel.db"));
        ASSERT_TRUE(db.open());
        for (const QString& statement : statements) {
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
}

TMainForm& MainFormFixture::startWindow()
{
    m_window = std::make_unique<TMainForm>();
    m_window->show();
    // A start-up error box comes once the window is on the screen.
    QCoreApplication::processEvents();
    return *m_window;
}

// The old window is destroyed before the new one is made, so two windows never hold the database
// at once.
TMainForm& MainFormFixture::restartWindow()
{
    m_window->close();
    m_window.reset();
    return startWindow();
}

// The panel and button are enabled first because click() on a disabled button does nothing.
void MainFormFixture::showFillControl() const
{
    find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
    for (const char* name : {"ReportRegsSheetButtonsPanel", "ReportGotoControlButton"}) {
        find<QWidget>(QString::fromLatin1(name))->setEnabled(true);
    }
    find<QToolButton>(QStringLiteral("ReportGotoControlButton"))->click();
    QCoreApplication::processEvents();
}

void MainFormFixture::showFillControlOf(const QStringList& registrations, const QDate& from,
                                        const QDate& to)
{
    // Each registration is one parenthesized value tuple; they are joined with commas into a
    // single INSERT.
    ASSERT_TRUE(m_window->connection().exec(
        QStringLiteral("INSERT INTO reportTable (datetime, operatorCode, packCode, packName, "
                       "weightGr, minGr, maxGr) VALUES ") +
        registrations.join(QLatin1Char(','))));
    find<QDateEdit>(QStringLiteral("ReportScalesStartDateEdit"))->setDate(from);
    find<QDateEdit>(QStringLiteral("ReportScalesEndDateEdit"))->setDate(to);
    showFillControl();
}

QString MainFormFixture::currentSheetName() const
{
    auto* pageControl = m_window->findChild<QTabWidget*>(QStringLiteral("PageControl"));
    return pageControl->currentWidget()->objectName();
}

// Reads one column of the scales table in id order, so tests can compare registrations by
// position.
QStringList MainFormFixture::registry(const char* field) const
{
    QStringList values;
    QSqlQuery query(m_window->connection().database());
    query.exec(QStringLiteral("SELECT %1 FROM scales ORDER BY id").arg(QString::fromLatin1(field)));
    while (query.next()) {
        values << query.value(0).toString();
    }
    return values;
}
