#pragma once

#include <QObject>

#include <functional>

class QLineEdit;

// Drops typed characters that an edit's rule refuses, before they reach the edit. The rule
// sees the edit (its text before the character) and the character; keys without a
// character (arrows, Delete) always pass, control characters go through the rule too.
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
