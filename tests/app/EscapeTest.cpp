/*
 * Opens each window the console can show over its main one (two unit dialogs, the archive dialog,
 * the period calendar, the message boxes and the save dialog), types into it, presses Esc and
 * checks that the window closed and changed nothing. escapes() looks for the window with a timer
 * that is started before the opener runs. This lets it handle a modal window from inside that
 * window's own event loop, and a popup after the opener has returned. Cases that need real windows
 * switch off the MessageBox and FileDialog test modes; the modes are switched back on after each
 * case and again in TearDown.
 */
#include "MainFormFixture.h"
#include "app/FileDialog.h"
#include "app/MessageBox.h"
#include "archive/ArchiveSettings.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

// Esc closes every window the console opens over its own, and nothing typed in it is applied.
class EscapeTest : public MainFormFixture {
protected:
    void SetUp() override
    {
        seedSql({QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name) VALUES "
                                "(1, 1, '127.0.0.1:1', 'Линия 1')")});
        startWindow();
    }

    void TearDown() override
    {
        // Restored before the fixture's teardown in case a case ended with a test mode still
        // switched off.
        MessageBox::setTestMode(true);
        FileDialog::setTestMode(true);
        MainFormFixture::TearDown();
    }

    // The window that takes the keys now: an open popup (the calendar) before a modal one.
    static QWidget* keyWindow()
    {
        // A popup is asked for first, since it takes the keys even while a modal window is open.
        QWidget* window = QApplication::activePopupWidget();
        return window ? window : QApplication::activeModalWidget();
    }

    // Once `open` has shown its window and `fill` could type into it (false: the window is not
    // ready yet, asked again a moment later), Esc is pressed on its focused control. The window is
    // looked for while `open` runs (a modal one) or after it returned (a popup). True when the
    // window was found and Esc closed it; a window Esc left open is closed here so that the run
    // goes on.
    bool escapes(const std::function<void()>& open, const std::function<bool(QWidget*)>& fill)
    {
        bool found = false;
        bool closed = false;
        // Polled every 20 ms. The timer also fires inside a modal window's event loop, so it
        // reaches a window that open() shows before open() returns.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* window = keyWindow();
            // If the window is not shown yet, or fill is not ready for it, the next tick tries
            // again.
            if (!window || !window->isVisible() || !fill(window)) {
                return;
            }
            // Stopped before Esc, so the window is not handled a second time.
            poll.stop();
            found = true;
            QWidget* focused = window->focusWidget() ? window->focusWidget() : window;
            QTest::keyClick(focused, Qt::Key_Escape);
            QCoreApplication::processEvents();
            // Judged after the events are processed, since the window closes only then.
            closed = !window->isVisible();
            if (!closed) {
                // close() alone may leave a modal exec running; done(Rejected) ends it, so that
                // open() returns and the remaining cases run.
                window->close();
                if (auto* dialog = qobject_cast<QDialog*>(window)) {
                    dialog->done(QDialog::Rejected);
                }
            }
        });
        poll.start();
        open();
        // A popup is looked for once its opener has returned; a bounded wait for it.
        for (int tries = 0; !found && tries < 100; ++tries) {
            QTest::qWait(20);
        }
        poll.stop();
        // False both when no window was found and when Esc left it open.
        return found && closed;
    }
};

TEST_F(EscapeTest, EscClosesEveryWindowAndAppliesNothing)
{
    auto* pageControl = find<QTabWidget>(QStringLiteral("PageControl"));
    // Makes a fill for the named field. A missing field is recorded as a failure, but fill still
    // returns true so that Esc is tried anyway.
    const auto type = [](const char* edit, const char* text) {
        return [edit, text](QWidget* window) {
            if (auto* field = window->findChild<QLineEdit*>(QString::fromLatin1(edit))) {
                field->setText(QString::fromUtf8(text));
                field->setFocus();
            } else {
                ADD_FAILURE() << "no field " << edit;
            }
            return true;
        };
    };
    const auto nothing = [](QWidget*) { return true; };
    // NoButton, so the No checks pass only if the call really returned No.
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    // Not empty, so the check passes only if the dialog really returned an empty name.
    QString chosenFile = QStringLiteral("(not asked)");
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<bool(QWidget*)> fill;
        std::function<bool()> unchanged;
    };
    const Case cases[] = {
        {"add a unit by hand",
         [&] {
             pageControl->setCurrentIndex(0);
             find<QToolButton>(QStringLiteral("AddScalesButton"))->click();
         },
         type("AddScalesAddressEdit", "127.0.0.2:5000"),
         [&] { return registry("connection") == QStringList{"127.0.0.1:1"}; }},
        {"rename a unit",
         [&] {
             pageControl->setCurrentIndex(0);
             find<QToolButton>(QStringLiteral("RenameScalesButton"))->click();
         },
         type("RenameScalesNameEdit", "Линия 7"),
         [&] { return registry("name") == QStringList{"Линия 1"}; }},
        {"archive",
         [&] {
             pageControl->setCurrentIndex(1);
             auto* button = find<QToolButton>(QStringLiteral("ReportArchiveButton"));
             // Enabled by hand, since the test does not depend on the button's usual state.
             button->setEnabled(true);
             button->click();
         },
         [](QWidget* window) {
             // The archive is counted as the window opens; Esc waits for that, by design.
             if (window->findChild<QLabel*>(QStringLiteral("ArchiveRowsLabel"))
                     ->text()
                     .endsWith(QStringLiteral("…"))) {
                 // The count is still running; false makes the poll try again.
                 return false;
             }
             // Switches to the server and types a host, so any leak of the typed values would show
             // up as onServer.
             window->findChild<QRadioButton*>(QStringLiteral("ArchiveServerRadio"))->click();
             auto* host = window->findChild<QLineEdit*>(QStringLiteral("ArchiveHostEdit"));
             host->setText(QStringLiteral("127.0.0.9"));
             host->setFocus();
             return true;
         },
         [&] { return !ArchiveSettings::load(m_window->connection()).onServer; }},
        {"period calendar",
         [&] {
             pageControl->setCurrentIndex(1);
             auto* picker = find<QDateEdit>(QStringLiteral("ReportScalesStartDateEdit"));
             picker->setEnabled(true);
             picker->setDate(QDate(2026, 3, 11));
             QTest::mouseClick(picker, Qt::LeftButton, {},
                               QPoint(picker->width() - 4, picker->height() / 2));
         },
         [](QWidget* window) {
             // Moves the calendar's highlight to the 12th; Esc must not pick it into the field.
             QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Right);
             return true;
         },
         [&] {
             return find<QDateEdit>(QStringLiteral("ReportScalesStartDateEdit"))->date() ==
                    QDate(2026, 3, 11);
         }},
        {"question",
         [&] {
             // A real box is shown, so Esc acts on a real window.
             MessageBox::setTestMode(false);
             answer = MessageBox::question(m_window.get(), QStringLiteral("Удаление"),
                                           QStringLiteral("Удалить?"));
         },
         nothing, [&] { return answer == QMessageBox::No; }},
        {"choice of two",
         [&] {
             MessageBox::setTestMode(false);
             answer = MessageBox::choose(m_window.get(), QStringLiteral("Архив"),
                                         QStringLiteral("Продолжить?"), QStringLiteral("Да"),
                                         QStringLiteral("Нет"));
         },
         nothing, [&] { return answer == QMessageBox::No; }},
        {"error box",
         [&] {
             MessageBox::setTestMode(false);
             MessageBox::critical(m_window.get(), QStringLiteral("Ошибка"),
                                  QStringLiteral("Текст"));
         },
         nothing, [] { return true; }},
        {"file to save",
         [&] {
             FileDialog::setTestMode(false);
             chosenFile = FileDialog::getSaveFileName(
                 m_window.get(),
                 {QStringLiteral("Сохранить файл Excel"), QStringLiteral("Отчет"),
                  QStringLiteral("xlsx"), QStringLiteral("Файл в формате Excel"), m_home.home()});
         },
         nothing, [&] { return chosenFile.isEmpty(); }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_TRUE(escapes(item.open, item.fill));
        // Back in test mode before the unchanged check and the next case.
        MessageBox::setTestMode(true);
        FileDialog::setTestMode(true);
        EXPECT_TRUE(item.unchanged());
    }
}

} // namespace
