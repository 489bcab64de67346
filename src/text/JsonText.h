#pragma once

#include <QString>

// Text for the program's hand-laid JSON documents.
namespace JsonText {

// A JSON string literal: the text between double quotes, with the quotation mark, the
// backslash and the control characters escaped; every other character as it is.
QString quoted(const QString& text);

} // namespace JsonText
