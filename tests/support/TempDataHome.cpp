#include "TempDataHome.h"

#include <QDir>

TempDataHome::TempDataHome() : m_previous(qgetenv("XDG_DATA_HOME"))
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
}

TempDataHome::~TempDataHome()
{
    // Owner write bits may have been removed by a test; give them back so the folder goes.
    for (const QString& path : {dataFolder(), m_dir.path() + QStringLiteral("/Tovlin")}) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("XDG_DATA_HOME", m_previous);
}

QString TempDataHome::dataFolder() const { return m_dir.path() + QStringLiteral("/Tovlin/Kvarnel/"); }
