#pragma once

#include <QWidget>

class Connection;
class QRadioButton;
class QToolButton;

// Where the report sheet takes its registrations from ("Из весов" / "Из архива"), and the
// button of the "Архив" window.
class ArchiveSource : public QWidget {
    Q_OBJECT
public:
    ArchiveSource(Connection& connection, QWidget* parent);

    void setDataFolder(const QString& folder) { m_dataFolder = folder; }
    bool fromArchive() const;

signals:
    void sourceChanged(bool fromArchive);

private:
    void openArchiveWindow();

    Connection& m_connection;
    QString m_dataFolder;
    QRadioButton* m_scalesRadio;
    QRadioButton* m_archiveRadio;
    QToolButton* m_archiveButton;
};
