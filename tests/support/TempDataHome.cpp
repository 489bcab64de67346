#include "TempDataHome.h"

#include <QDir>
#include <QSettings>

namespace {
// QSettings reads XDG_CONFIG_HOME once per program: its path is set along with the variable.
void pointSettingsAt(const QByteArray& configHome)
{
    qputenv("XDG_CONFIG_HOME", configHome);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       configHome.isEmpty() ? QDir::homePath() + QStringLiteral("/.config")
                                            : QFile::decodeName(configHome));
}
} // namespace

TempDataHome::TempDataHome()
    : m_previous(qgetenv("XDG_DATA_HOME")), m_previousConfig(qgetenv("XDG_CONFIG_HOME"))
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
    pointSettingsAt(QFile::encodeName(m_dir.path() + QStringLiteral("/config")));
}

TempDataHome::~TempDataHome()
{
    // Owner write bits may have been removed by a test; give them back so the folder goes.
    for (const QString& path : {dataFolder(), m_dir.path() + QStringLiteral("/Tovlin")}) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("XDG_DATA_HOME", m_previous);
    pointSettingsAt(m_previousConfig);
}

QString TempDataHome::dataFolder() const
{
    return m_dir.path() + QStringLiteral("/Tovlin/Kvarnel/");
}
