#pragma once

#include <QString>
#include <QStringView>

#include <string_view>

// One weighing as a scales unit reports it.
struct TRegistration {
    qint32 RegId = 0;
    qint32 Number = 0;
    QString Date;
    QString ScalesCode;
    QString PackCode;
    QString PackName;
    QString OperatorCode;
    QString OperatorName;
    qint32 WeightGr = 0;
    qint32 MinGr = 0;
    qint32 MaxGr = 0;
    qint32 TareGr = 0;
};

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

// A registration is kept when it has a weight, its maximum is not below its minimum and its
// time stamp is not the zero date-time. The time stamp is read as a whole number of
// milliseconds since 1970-01-01 00:00:00 UTC (an optional sign and decimal digits within 64
// bits; any other text reads 0), rounded to whole seconds with halves to even and taken in
// local time; only the local 1899-12-30 00:00:00 is the zero date-time.
bool IsValidRegistration(const TRegistration& registration);
