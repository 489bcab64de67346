#pragma once

#include "archive/ArchiveLoad.h"
#include "archive/ArchiveRecorder.h"
#include "archive/ArchiveSettings.h"
#include "archive/ServerArchive.h"
#include "reports/SummaryReports.h"

#include <QDate>
#include <QString>

#include <functional>
#include <memory>

class Connection;
class RegistrationPages;
class Progress;
class TableList;

// The archive as the console uses it, wherever it is kept (ArchiveSettings): where an import
// puts its registrations, sending the waiting ones to the server, a period loaded into the
// report tables, and the housekeeping of the "Архив" dialog.
class Archive {
public:
    Archive(Connection& connection, const QString& dataFolder);

    ArchiveSettings settings() const { return m_settings; }
    Connection& connection() const { return m_connection; }
    QString filePath() const;

    // Where the next import writes: the embedded archive, or the waiting rows when the
    // archive is on the server. None, with the reason, when the file cannot be used.
    ArchiveTarget importTarget(QString* error) const;

    // Server only: sends the waiting rows (nothing to do for the embedded archive).
    ServerArchive::SendResult sendWaiting(Progress& progress);

    // Fills reportTable with a period of the archive (on the server after sending what
    // waits; a server that cannot be reached loads nothing and says why).
    ArchiveLoadResult load(const ArchiveQuery& query, Progress& progress, QString* note);

    // The same for whole days of the registry's ticked units (every unit when none is ticked),
    // in the order a download of them gives. `note`: for the status line, when the period is
    // empty or registrations were left waiting for the server.
    ArchiveLoadResult loadPeriod(const QDate& start, const QDate& end, Progress& progress,
                                 QString* note);

    // The query of whole days of the registry's ticked units (every unit when none is
    // ticked), in the order a download of them gives.
    ArchiveQuery periodQuery(const QDate& start, const QDate& end, QString* error) const;

    // How many registrations a query holds, and its operator or goods report, both from the
    // day summaries: what loading the period gives, without the load (on the server after
    // sending what waits, as a load does; `note` as for load).
    qint64 count(const ArchiveQuery& query, Progress& progress, Outcome* outcome, QString* note);
    SummaryReportResult report(ReportRole role, const ArchiveQuery& query, const TableList& goods,
                               const TableList& operators, const QString& chooserText,
                               Progress& progress);

    // The day summaries of a query's period, with `samples` (for the fill control) or without.
    Outcome summaries(const ArchiveQuery& query, bool samples, Progress& progress,
                      std::vector<DaySummary::Row>* rows, QString* note);

    // The list of a query's period as pages read from the archive when shown, counted by the
    // day summaries; none after a fault or a stop (in `outcome`).
    std::shared_ptr<RegistrationPages> pages(const ArchiveQuery& query, Progress& progress,
                                             Outcome* outcome);

    // Keeps the summaries of at most `most` of the `days` days before today that lack them,
    // the latest first: the collector readies the days a month's report will ask for.
    Outcome keepRecentDays(int days, int most, Progress& progress);

    struct Stats {
        qint64 rows = 0;
        qint64 bytes = 0;
        qint64 waiting = 0; // rows in the file waiting for the server
        // Registrations without a time, archived or waiting; -1 where not counted (the server's)
        qint64 undated = -1;
    };
    bool stats(Stats* stats, QString* error);

    // Removes the registrations of the days before `date`, and those without a time only when
    // `undated`; how many in `removed`. Waiting rows go the same way.
    bool removeBefore(const QDate& date, bool undated, qint64* removed, QString* error);

    // "N регистраций ждут отправки..." for a send that left rows waiting; empty otherwise.
    static QString waitingNote(const ServerArchive::SendResult& send, const QString& server);

private:
    // `work` on the day summaries wherever they are kept; on the server after sending what
    // waits here, when there is a `note` for it.
    Outcome onSummaries(Progress& progress, QString* note,
                        const std::function<Outcome(DaySummary::Store&)>& work);
    // Connects to the server and, given a `note`, sends what waits here first.
    bool openAndSend(ServerArchive& server, Progress& progress, QString* note, Outcome* outcome);
    // The codes of the registry's units in its order, of the ticked ones only or of all.
    QStringList unitCodes(bool ticked, QString* error) const;

    Connection& m_connection;
    QString m_dataFolder;
    ArchiveSettings m_settings;
};
