#pragma once

#include <QObject>

#include <functional>

class QLineEdit;

// Drops typed characters that an edit's rule refuses, before they reach the edit. The rule
// sees the edit (its text before the character) and the character. Only typing is judged:
// keys without a character (arrows, Delete), Tab, Backtab, Enter, Esc and Ctrl shortcuts
// always pass; other control characters, backspace among them, go through the rule.
class KeyFilter : public QObject {
public:
    using Rule = std::function<bool(const QLineEdit& edit, QChar typed)>;

    static void install(QLineEdit* edit, Rule rule);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyFilter(QLineEdit* edit, Rule rule);

    Rule m_rule;
};
