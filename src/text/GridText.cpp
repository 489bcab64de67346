#include "text/GridText.h"

namespace GridText {

QString shown(const QString& text)
{
    if (text.size() <= kShownCharacters) {
        return text;
    }
    qsizetype cut = kShownCharacters;
    // Never split a pair of surrogates.
    if (text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + QChar(0x2026);
}

} // namespace GridText
