/*
 * Builds the literal one UTF-16 unit at a time, so surrogate pairs pass through as their two units
 * unchanged.
 */
#include "text/JsonText.h"

namespace JsonText {

QString quoted(const QString& text)
{
    QString result;
    // Enough room for a text that needs no escapes, plus its two quotes.
    result.reserve(text.size() + 2);
    result += QLatin1Char('"');
    for (const QChar character : text) {
        switch (character.unicode()) {
        case '"': result += QStringLiteral("\\\""); break;
        case '\\': result += QStringLiteral("\\\\"); break;
        case '\b': result += QStringLiteral("\\b"); break;
        case '\f': result += QStringLiteral("\\f"); break;
        case '\n': result += QStringLiteral("\\n"); break;
        case '\r': result += QStringLiteral("\\r"); break;
        case '\t': result += QStringLiteral("\\t"); break;
        default:
            if (character.unicode() < 0x20) {
                result += QStringLiteral("\\u%1").arg(character.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                result += character;
            }
        }
    }
    result += QLatin1Char('"');
    return result;
}

} // namespace JsonText
