#pragma once

#include <QString>

class QDate;
class QDateTime;
class QTime;

// Date and time texts in the user's regional formats, as the log and the registry show them.
namespace LocaleTexts {

QString shortDateText(const QDate& date);

// The locale's long time format without its time-zone part ("9:03:27" style texts).
QString longTimeText(const QTime& time);

// Short date, a blank, long time.
QString dateTimeText(const QDateTime& moment);

} // namespace LocaleTexts
