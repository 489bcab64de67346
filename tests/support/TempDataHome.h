#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh per-user data location for one test: XDG_DATA_HOME and the user's settings
// (XDG_CONFIG_HOME) point into a temporary folder that is removed afterwards.
class TempDataHome {
public:
    TempDataHome();
    ~TempDataHome();

    // The folder the program uses as its data folder (".../Tovlin/Kvarnel/").
    QString dataFolder() const;
    QString home() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    QByteArray m_previousConfig;
};
