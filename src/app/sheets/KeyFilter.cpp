#include "app/sheets/KeyFilter.h"

#include <QKeyEvent>
#include <QLineEdit>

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
    const QString text = static_cast<QKeyEvent*>(event)->text();
    if (text.isEmpty()) {
        return false;
    }
    return !m_rule(*static_cast<QLineEdit*>(watched), text.front());
}
