/*
 * Every box goes through show(), or through choose() when the buttons need their own captions.
 * Both record the caption, text and icon in shownBoxes before anything else, so tests can read the
 * boxes back in the order they were asked for. In test mode no QMessageBox is built: the answer is
 * the first queued answer from setNextAnswer, or else the box's default button. All of this state
 * is file-static and stays until reset().
 */
#include "app/MessageBox.h"

#include <QPushButton>

namespace {
bool testMode = false;
// Answers are taken in order, first in, first out, one per box, whatever kind the box is.
QList<QMessageBox::StandardButton> nextAnswers;
// Grows with every box, in test mode and outside it, until reset().
QList<MessageBox::Shown> shownBoxes;
} // namespace

void MessageBox::critical(QWidget* parent, const QString& caption, const QString& text)
{
    show(parent, QMessageBox::Critical, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

void MessageBox::information(QWidget* parent, const QString& caption, const QString& text)
{
    show(parent, QMessageBox::Information, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton MessageBox::question(QWidget* parent, const QString& caption,
                                                 const QString& text)
{
    return show(parent, QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No);
}

QMessageBox::StandardButton MessageBox::choose(QWidget* parent, const QString& caption,
                                               const QString& text, const QString& yesText,
                                               const QString& noText)
{
    // choose() records Warning as its icon. Its fallback answer in test mode is Yes, which matches
    // the default button set below.
    shownBoxes.append({caption, text, QMessageBox::Warning});
    if (testMode) {
        return nextAnswers.isEmpty() ? QMessageBox::Yes : nextAnswers.takeFirst();
    }
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.button(QMessageBox::Yes)->setText(yesText);
    box.button(QMessageBox::No)->setText(noText);
    box.setDefaultButton(QMessageBox::Yes);
    // For standard buttons, exec() returns the pressed button's StandardButton value, which the
    // cast turns back into the enum.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MessageBox::setTestMode(bool on)
{
    testMode = on;
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton answer)
{
    nextAnswers.append(answer);
}

const QList<MessageBox::Shown>& MessageBox::shown()
{
    return shownBoxes;
}

MessageBox::Shown MessageBox::last()
{
    // When nothing was shown, an empty record with NoIcon is returned, so a test can compare it
    // without checking for emptiness first.
    return shownBoxes.isEmpty() ? Shown{QString(), QString(), QMessageBox::NoIcon}
                                : shownBoxes.last();
}

void MessageBox::reset()
{
    // Test mode is left as it is. Only the queued answers and the record are cleared.
    nextAnswers.clear();
    shownBoxes.clear();
}

QMessageBox::StandardButton MessageBox::show(QWidget* parent, QMessageBox::Icon icon,
                                             const QString& caption, const QString& text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    shownBoxes.append({caption, text, icon});
    if (testMode) {
        return nextAnswers.isEmpty() ? defaultButton : nextAnswers.takeFirst();
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
