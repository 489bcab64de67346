#pragma once

#include <QString>
#include <QStringList>

// What a catalogue editor's save found: the message lines of the failed rules, or a
// database error that kept the rules from being checked.
struct Validation {
    QStringList messages;
    QString databaseError;

    bool passed() const { return messages.isEmpty() && databaseError.isEmpty(); }
};

inline const QString kValidationCaption = QStringLiteral("Ошибка ввода данных");

// The one box text that lists every failed rule.
inline QString ValidationText(const QStringList& messages)
{
    QString text = QStringLiteral("Данные введены неверно:\r\n");
    for (const QString& message : messages) {
        text += message + QStringLiteral("\r\n");
    }
    return text + QStringLiteral("Исправьте ошибки и повторите сохранение данных.");
}
