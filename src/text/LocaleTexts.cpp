#include "text/LocaleTexts.h"

#include <QDateTime>
#include <QLocale>

namespace LocaleTexts {

QString shortDateText(const QDate& date)
{
    return QLocale().toString(date, QLocale::ShortFormat);
}

QString longTimeText(const QTime& time)
{
    // Qt's long formats carry the time zone ("t"), which a regional long time does not.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return QLocale().toString(time, format.trimmed());
}

QString dateTimeText(const QDateTime& moment)
{
    return shortDateText(moment.date()) + QLatin1Char(' ') + longTimeText(moment.time());
}

} // namespace LocaleTexts
