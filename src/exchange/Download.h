#pragma once

#include "storage/Outcome.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class Connection;
class Progress;
class ScalesList;

// The download of registrations from the units ticked for it: each is status-checked, then
// asked for the registrations of the period; every answer is streamed unchanged into a
// registration document "reg" + tick count + ".json" in the data folder.
class Download {
public:
    Download(Connection& connection, ScalesList& scales, Progress& progress,
             const QString& dataFolder);

    // What a run left behind for the import and the user. error: the faults the user must
    // hear of, one a line (a document that could not be saved on this computer, a unit's row
    // that could not be written); network failures are not among them, they only mark the
    // unit. cancelled: units not yet answered keep their state, no partial document stays.
    struct Result : Outcome {
        // "name (connection)" of the unit each saved document came from, by file name.
        QHash<QString, QString> unitOfDocument;
    };

    // The number of units ticked for the download; -1 with the database's text when the
    // query fails.
    static qint64 CountTickedScales(Connection& connection, QString* error = nullptr);

    // "fromDateTime=2023-05-01%2000:00:00&toDateTime=2023-05-17%2023:59:59"
    static QString PeriodQuery(const QDate& start, const QDate& end);

    // A new document name for the tick count; a second answer within the same tick gets
    // its own name ("reg" + tick + "-" + n + ".json").
    static QString DocumentName(const QString& folder, quint32 tick);

    // Deletes the documents of the previous run, then downloads from every ticked unit, side
    // by side; `onFinished(done, total)` follows each unit.
    Result DownloadRegistrations(const QDate& start, const QDate& end,
                                 const std::function<void(int done, int total)>& onFinished = {});

private:
    void deleteOldDocuments();

    Connection& m_connection;
    ScalesList& m_scales;
    Progress& m_progress;
    QString m_dataFolder;
};
