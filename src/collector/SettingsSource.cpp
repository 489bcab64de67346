#include "collector/SettingsSource.h"

#include "archive/ArchiveFile.h"
#include "collection/CollectionSettings.h"

#include <QFileInfo>

SettingsSource::SettingsSource(const QString& dataFolder) : m_folder(dataFolder) {}

bool SettingsSource::read(CollectionSettings* settings, QString* error)
{
    if (!m_connection.isOpen()) {
        if (!QFileInfo::exists(m_folder + QString::fromLatin1(Connection::kFileName))) {
            *settings = CollectionSettings();
            return true;
        }
        // As the cycle reads it: no page check of the console's whole file (seconds on a large
        // one, at every start and every --status), and a wait for the console's writes.
        if (!m_connection.openToRead(m_folder, ArchiveFile::kBusyTimeoutMs, error)) {
            return false;
        }
    }
    if (!CollectionSettings::load(m_connection, settings, error)) {
        // Opened afresh next time: the file may have been replaced by a restored copy.
        m_connection.close();
        return false;
    }
    return true;
}
