/*
 * Gives GoogleTest a PrintTo overload for five Qt types, which it looks up by argument when an
 * assertion on such values fails, so the failure shows the readable value rather than raw bytes.
 */
#pragma once

// Readable failure messages for Qt values in GoogleTest assertions (included in every test).
#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <ostream>

// The quotes keep an empty text or spaces at its ends visible.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

inline void PrintTo(const QStringList& texts, std::ostream* out)
{
    *out << '{' << texts.join(QStringLiteral(" | ")).toStdString() << '}';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}

inline void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << 'x' << size.height();
}

// QRect(10, 20, 30, 40) prints as "10,20 30x40".
inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.left() << ',' << rect.top() << ' ' << rect.width() << 'x' << rect.height();
}
