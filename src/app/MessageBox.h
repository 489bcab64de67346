#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

// Every modal message box of the program goes through here, so that tests can answer the
// boxes and read back what was shown without a box ever appearing.
class MessageBox {
public:
    struct Shown {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
    };

    // Error icon, OK button.
    static void critical(QWidget* parent, const QString& caption, const QString& text);
    // Information icon, OK button.
    static void information(QWidget* parent, const QString& caption, const QString& text);
    // Yes and No buttons, no icon; returns the button pressed.
    static QMessageBox::StandardButton question(QWidget* parent, const QString& caption,
                                                const QString& text);

    // Warning icon and two buttons captioned `yesText` and `noText`; returns Yes or No, the
    // first being the default.
    static QMessageBox::StandardButton choose(QWidget* parent, const QString& caption,
                                              const QString& text, const QString& yesText,
                                              const QString& noText);

    // Test mode: no box is shown; each box takes the next scripted answer, or else its
    // default button (OK, or No for a question).
    static void setTestMode(bool on);
    static void setNextAnswer(QMessageBox::StandardButton answer);
    static const QList<Shown>& shown();
    static Shown last();
    static void reset();

private:
    static QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& caption, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton);
};
