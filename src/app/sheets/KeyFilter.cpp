#include "app/sheets/KeyFilter.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace {

// Keys that move focus, confirm or cancel, and shortcuts held with Ctrl, carry control
// characters but are not typing: they go on as in any other field.
bool isTyping(const QKeyEvent& key)
{
    if (key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
        return false;
    }
    switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: return false;
    default: return !key.text().isEmpty();
    }
}

} // namespace

KeyFilter::KeyFilter(QLineEdit* edit, Rule rule) : QObject(edit), m_rule(std::move(rule)) {}

void KeyFilter::install(QLineEdit* edit, Rule rule)
{
    edit->installEventFilter(new KeyFilter(edit, std::move(rule)));
}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!isTyping(*key)) {
        return false;
    }
    return !m_rule(*static_cast<QLineEdit*>(watched), key->text().front());
}
