#pragma once

#include <QStringView>

#include <string_view>

// The rule that decides which registrations are kept, for the registration structure and for
// the import's own UTF-8 form of it alike.
namespace RegistrationRule {

// A time stamp text read as a whole number of milliseconds: an optional sign and decimal
// digits within 64 bits; 0 for any other text.
qint64 DateMilliseconds(std::string_view utf8);
qint64 DateMilliseconds(QStringView text);

// Kept when there is a weight, the maximum is not below the minimum and the time stamp,
// rounded to whole seconds with halves to even and taken in local time, is not the zero
// date-time 1899-12-30 00:00:00.
bool Accepts(qint32 weightGr, qint32 minGr, qint32 maxGr, qint64 dateMilliseconds);

} // namespace RegistrationRule
