#include "storage/DataFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace DataFolder {

QString locate()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    // The user's data location itself may not exist yet on a fresh account.
    QDir().mkpath(folder);
    folder += QStringLiteral("Tovlin/");
    QDir().mkdir(folder);
    folder += QStringLiteral("Kvarnel/");
    QDir().mkdir(folder);
    return folder;
}

} // namespace DataFolder
