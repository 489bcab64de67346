#pragma once

#include "archive/ArchiveRecorder.h"

#include <QDate>
#include <QWidget>

class Connection;
class Progress;
class QRadioButton;
class QToolButton;
struct RegistrationImportResult;

// Where the report sheet takes its registrations from ("Из весов" / "Из архива"), the
// "Архив" window's button, and what the archive adds to an import: the registrations kept,
// the waiting ones sent to the server, and a word when the archive could not take them.
class ArchiveSource : public QWidget {
    Q_OBJECT
public:
    ArchiveSource(Connection& connection, Progress& progress, QWidget* parent);

    void setDataFolder(const QString& folder) { m_dataFolder = folder; }
    bool fromArchive() const;

    // Imports the downloaded documents into reportTable and the archive, then sends what
    // waits for the server; says what the archive could not take.
    RegistrationImportResult importDocuments();

    // Fills reportTable with the archive's registrations of the period, of the ticked units
    // (all units when none is ticked); says why when it cannot. False when nothing was loaded.
    bool load(const QDate& start, const QDate& end);

signals:
    void sourceChanged(bool fromArchive);

private:
    void openArchiveWindow();
    // The codes of the registry's units in its order, of the ticked ones only or of all.
    QStringList unitCodes(bool ticked, QString* error) const;

    Connection& m_connection;
    Progress& m_progress;
    QString m_dataFolder;
    QRadioButton* m_scalesRadio;
    QRadioButton* m_archiveRadio;
    QToolButton* m_archiveButton;
};
