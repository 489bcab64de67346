#pragma once

#include <QDate>
#include <QString>

class Connection;
class Progress;
class ScalesList;

// The download of registrations from the units ticked for it: each is status-checked, then
// asked for the registrations of the period; every answer is streamed unchanged into a
// registration document "reg" + tick count + ".json" in the data folder.
class Download {
public:
    Download(Connection& connection, ScalesList& scales, Progress& progress, const QString& dataFolder);

    // The number of units ticked for the download; 0 when the query fails.
    static qint64 CountTickedScales(Connection& connection);

    // "fromDateTime=2023-05-01%2000:00:00&toDateTime=2023-05-17%2023:59:59"
    static QString PeriodQuery(const QDate& start, const QDate& end);

    // A new document name for the tick count; a second answer within the same tick gets
    // its own name ("reg" + tick + "-" + n + ".json").
    static QString DocumentName(const QString& folder, quint32 tick);

    // Deletes the documents of the previous run, then downloads from every ticked unit.
    void DownloadRegistrations(const QDate& start, const QDate& end);

private:
    void deleteOldDocuments();

    Connection& m_connection;
    ScalesList& m_scales;
    Progress& m_progress;
    QString m_dataFolder;
};
