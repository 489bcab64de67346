/*
 * Stamps each line with the local time to the second and flushes standard error at once, so no
 * line waits in a buffer.
 */
#include "collector/CollectorLog.h"

#include <QDateTime>

#include <cstdio>

namespace CollectorLog {

void write(const QString& line)
{
    const QString stamped =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + line +
        QLatin1Char('\n');
    std::fputs(stamped.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace CollectorLog
