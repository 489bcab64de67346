#include "collector/SettingsSource.h"

#include "collection/CollectionSettings.h"

#include <QFileInfo>

SettingsSource::SettingsSource(const QString& dataFolder) : m_folder(dataFolder)
{
    m_connection.setReadOnly(true);
}

bool SettingsSource::read(CollectionSettings* settings, QString* error)
{
    if (!m_connection.isOpen()) {
        if (!QFileInfo::exists(m_folder + QString::fromLatin1(Connection::kFileName))) {
            *settings = CollectionSettings();
            return true;
        }
        if (!m_connection.open(m_folder, error)) {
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
