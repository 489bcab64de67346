/*
 * Filters key events on an edit panel's fields. Esc clicks cancel. Return or Enter clicks the
 * focused widget when it is a button, and save otherwise. Keys held with any modifier except the
 * keypad flag pass through unchanged.
 */
#include "app/sheets/EditPanelKeys.h"

#include <QAbstractButton>
#include <QKeyEvent>

EditPanelKeys::EditPanelKeys(QAbstractButton* save, QAbstractButton* cancel, QObject* parent)
    : QObject(parent), m_save(save), m_cancel(cancel)
{
}

void EditPanelKeys::watch(QWidget* widget)
{
    widget->installEventFilter(this);
}

QAbstractButton* EditPanelKeys::buttonFor(QObject* watched, int key) const
{
    switch (key) {
    case Qt::Key_Escape: return m_cancel;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* button = qobject_cast<QAbstractButton*>(watched)) {
            return button;
        }
        return m_save;
    default: return nullptr;
    }
}

bool EditPanelKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Dropping the keypad flag lets the keypad's Enter count as an unmodified key.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    QAbstractButton* button =
        modifiers == Qt::NoModifier ? buttonFor(watched, key->key()) : nullptr;
    if (button == nullptr) {
        return false;
    }
    // Accepting the override keeps the key from the window's shortcuts; it then arrives as a
    // key press.
    event->accept();
    // The ShortcutOverride is only claimed and the click happens on the KeyPress that follows, so
    // one press clicks once.
    if (event->type() == QEvent::KeyPress) {
        button->click();
    }
    return true;
}
