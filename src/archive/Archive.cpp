/*
 * Routes every archive operation either to the embedded SQLite file or to the server, as the
 * settings read once in the constructor say. Each operation first makes sure the file exists with
 * ArchiveFile::Ensure; those that write also pass ArchiveCheck::BeforeWriting. Reading goes
 * through day summaries: count, report and pages call summaries, which runs onSummaries over a
 * FileSummary on the local file, or over the server after openAndSend. Given a note, openAndSend
 * first sends the outbox rows still waiting here, so the server holds the whole period. Removal
 * clears old rows from the outbox as well as from the archive.
 */
#include "archive/Archive.h"

#include "archive/ArchiveCheck.h"
#include "archive/ArchiveFile.h"
#include "archive/ArchiveHandle.h"
#include "archive/ArchivePages.h"
#include "archive/ArchiveReports.h"
#include "archive/ArchiveTime.h"
#include "archive/FileSummary.h"
#include "storage/Aside.h"
#include "storage/Connection.h"
#include "storage/DatabaseErrors.h"
#include "storage/Log.h"
#include "storage/Progress.h"
#include "storage/SqliteStatement.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace {

// Picks the Russian plural by the last two digits: 21 gives "регистрация", 3 gives "регистрации",
// and 0, 7 or 12 (11 to 14 by tens) give "регистраций".
QString russianCount(qint64 count)
{
    const qint64 tens = count % 100;
    const qint64 ones = count % 10;
    const char* word = (tens >= 11 && tens <= 14) || ones == 0 || ones >= 5 ? "регистраций"
                       : ones == 1 ? "регистрация"
                                   : "регистрации";
    return QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(word);
}

} // namespace

// The settings are read once here; nothing in this class reloads them, so a changed location needs
// a new Archive.
Archive::Archive(Connection& connection, const QString& dataFolder)
    : m_connection(connection), m_dataFolder(dataFolder),
      m_settings(ArchiveSettings::load(connection))
{
}

QString Archive::filePath() const
{
    return ArchiveFile::path(m_dataFolder);
}

ArchiveTarget Archive::importTarget(QString* error) const
{
    ArchiveTarget target;
    // If either check fails, the default target is returned and error holds the reason.
    if (ArchiveFile::Ensure(m_dataFolder, error) &&
        ArchiveCheck::BeforeWriting(filePath(), error)) {
        target.kind = m_settings.onServer ? ArchiveTarget::Outbox : ArchiveTarget::Embedded;
        target.filePath = filePath();
    }
    return target;
}

ServerArchive::SendResult Archive::sendWaiting(Progress& progress)
{
    ServerArchive::SendResult result;
    // For the embedded archive, or a file that cannot be used, the default result comes back with
    // nothing sent.
    if (!m_settings.onServer || !ArchiveFile::Ensure(m_dataFolder, &result.error) ||
        !ArchiveCheck::BeforeWriting(filePath(), &result.error)) {
        return result;
    }
    ServerArchive server(m_settings);
    if (!server.open(&result.error)) {
        // When the server cannot be opened, the outbox rows are counted so that waitingNote can
        // say how many stay behind.
        const ArchiveHandle file(filePath());
        result.waiting = file.single("SELECT count(*) FROM outbox");
        return result;
    }
    return server.sendWaiting(filePath(), progress);
}

QString Archive::waitingNote(const ServerArchive::SendResult& send, const QString& server)
{
    // Nothing waiting means no note at all, even when there was an error.
    if (send.waiting <= 0) {
        return QString();
    }
    if (!send.error.isEmpty()) {
        WriteLog(QStringLiteral("Архив на сервере: ") + send.error);
    }
    // A server that answered, or a file that failed, says why: that is what the user is told.
    if (send.explained && !send.error.isEmpty()) {
        return QStringLiteral("Архив на сервере %1: %2 ждут отправки на этом компьютере. ")
                   .arg(server, russianCount(send.waiting)) +
               send.error;
    }
    // Otherwise the server is named as unreachable, or as stopped when the user cancelled, with
    // the count that will go at the next load.
    return QStringLiteral("Архив на сервере %1 %2: %3 ждут отправки на этом компьютере и будут "
                          "отправлены при следующей загрузке.")
        .arg(server,
             send.cancelled ? QStringLiteral("- отправка остановлена")
                            : QStringLiteral("недоступен"),
             russianCount(send.waiting));
}

ArchiveLoadResult Archive::load(const ArchiveQuery& query, Progress& progress, QString* note)
{
    ArchiveLoadResult result;
    if (!ArchiveFile::Ensure(m_dataFolder, &result.error)) {
        return result;
    }
    if (!m_settings.onServer) {
        return LoadFromArchiveFile(m_connection, filePath(), query, progress);
    }
    ServerArchive server(m_settings);
    if (!openAndSend(server, progress, note, &result)) {
        return result;
    }
    return server.load(m_connection, query, progress);
}

QStringList Archive::unitCodes(bool ticked, QString* error) const
{
    QStringList codes;
    QSqlQuery query(m_connection.database());
    // Without the ticked filter this lists every unit; either way the order is by registry id.
    if (!query.exec(QStringLiteral("SELECT scalesCode FROM scales %1 ORDER BY id")
                        .arg(ticked ? QStringLiteral("WHERE usedForRegs=1") : QString()))) {
        *error = m_connection.describe(query.lastError());
    }
    // After a failed exec, next() finds no rows, so the list comes back empty with error set.
    while (query.next()) {
        codes << query.value(0).toString();
    }
    return codes;
}

ArchiveQuery Archive::periodQuery(const QDate& start, const QDate& end, QString* error) const
{
    // The ticked units, or every unit when none is; in the order the download asks them.
    const QStringList ticked = unitCodes(true, error);
    // When no unit is ticked the ticked list stays empty and the order holds every unit, so the
    // query does not filter by unit.
    const QStringList order = ticked.isEmpty() ? unitCodes(false, error) : ticked;
    return ArchiveQuery::forDates(start, end, ticked, order);
}

qint64 Archive::count(const ArchiveQuery& query, Progress& progress, Outcome* outcome,
                      QString* note)
{
    std::vector<DaySummary::Row> rows;
    *outcome = summaries(query, false, progress, &rows, note);
    // A failed or cancelled read counts as zero; outcome tells the two apart from an empty period.
    return outcome->ok() && !outcome->cancelled ? ArchiveReports::Count(rows, query) : 0;
}

SummaryReportResult Archive::report(ReportRole role, const ArchiveQuery& query,
                                    const TableList& goods, const TableList& operators,
                                    const QString& chooserText, Progress& progress)
{
    std::vector<DaySummary::Row> rows;
    QString note;
    const Outcome read = summaries(query, false, progress, &rows, &note);
    if (!read.ok() || read.cancelled) {
        SummaryReportResult result;
        // A failed read returns only its Outcome part; the report fields stay default.
        static_cast<Outcome&>(result) = read;
        return result;
    }
    return ArchiveReports::Build(role, m_connection, rows, query, goods, operators, chooserText,
                                 progress);
}

std::shared_ptr<RegistrationPages> Archive::pages(const ArchiveQuery& query, Progress& progress,
                                                  Outcome* outcome)
{
    std::vector<DaySummary::Row> rows;
    QString note;
    *outcome = summaries(query, false, progress, &rows, &note);
    if (!outcome->ok() || outcome->cancelled) {
        return nullptr;
    }
    if (!m_settings.onServer) {
        // The embedded pages read the file themselves, so no server is handed over.
        return std::make_shared<ArchivePages>(rows, query, filePath(), nullptr);
    }
    auto server = std::make_unique<ServerArchive>(m_settings);
    if (!server->open(&outcome->error, &progress)) {
        // An open that fails without a message is taken as the user's stop, not a fault.
        outcome->cancelled = outcome->error.isEmpty();
        return nullptr;
    }
    // A second connection, opened after summaries has closed its own, is moved into the pages,
    // which keep it for as long as they read.
    return std::make_shared<ArchivePages>(rows, query, filePath(), std::move(server));
}

Outcome Archive::keepRecentDays(int days, int most, Progress& progress)
{
    // Days are counted as summary day numbers, so the range runs from `days` days before today up
    // to today.
    const qint64 today = DaySummary::dayOf(ArchiveTime::midnight(QDate::currentDate()));
    return onSummaries(progress, nullptr, [&](DaySummary::Store& store) {
        return DaySummary::KeepMissing(store, today - days, today, most);
    });
}

Outcome Archive::summaries(const ArchiveQuery& query, bool samples, Progress& progress,
                           std::vector<DaySummary::Row>* rows, QString* note)
{
    return onSummaries(progress, note, [&](DaySummary::Store& store) {
        return DaySummary::Read(store, query.fromMs, query.toMs, samples, progress, rows);
    });
}

Outcome Archive::onSummaries(Progress& progress, QString* note,
                             const std::function<Outcome(DaySummary::Store&)>& work)
{
    Outcome outcome;
    if (!ArchiveFile::Ensure(m_dataFolder, &outcome.error)) {
        return outcome;
    }
    if (!m_settings.onServer) {
        // The file handle lives through work, so the FileSummary built over it stays valid.
        const ArchiveHandle file(filePath());
        if (!file.opened()) {
            return Outcome{file.fault(), false};
        }
        FileSummary store(file.get(), filePath());
        return work(store);
    }
    ServerArchive server(m_settings);
    if (!openAndSend(server, progress, note, &outcome)) {
        return outcome;
    }
    return server.withSummaries(progress, work);
}

bool Archive::openAndSend(ServerArchive& server, Progress& progress, QString* note,
                          Outcome* outcome)
{
    // As in pages, a failed open with no message counts as cancelled.
    if (!server.open(&outcome->error, &progress)) {
        outcome->cancelled = outcome->error.isEmpty();
        return false;
    }
    // With no note there is nobody to tell about waiting rows, so nothing is sent.
    if (note == nullptr) {
        return true;
    }
    // What waits here belongs to the period as much as what the server holds. A damaged file
    // is not written to: what the server holds is read, and the note says why the rest is not.
    QString damage;
    // Only an outbox that passes the write check is sent from; a damaged one still lets the
    // server's data be read, and its damage becomes the note.
    if (ArchiveCheck::BeforeWriting(filePath(), &damage)) {
        const ServerArchive::SendResult sent = server.sendWaiting(filePath(), progress);
        *note = waitingNote(sent, m_settings.serverName());
    } else {
        *note = damage;
    }
    return true;
}

ArchiveLoadResult Archive::loadPeriod(const QDate& start, const QDate& end, Progress& progress,
                                      QString* note)
{
    ArchiveLoadResult result;
    const ArchiveQuery query = periodQuery(start, end, &result.error);
    // A failed unit lookup stops before any load.
    if (!result.ok()) {
        return result;
    }
    result = load(query, progress, note);
    // note must not be null here. A cancelled load leaves no note, so a stale waiting message is
    // not shown.
    if (result.cancelled) {
        note->clear();
    } else if (result.ok() && result.stored == 0 && note->isEmpty()) {
        // A period that ends before it begins holds nothing: the dates were typed the wrong
        // way round.
        const QString format = QStringLiteral("dd.MM.yyyy");
        *note = start > end ? QStringLiteral("Начало периода (%1) позже его конца (%2): "
                                             "поменяйте даты местами.")
                                  .arg(start.toString(format), end.toString(format))
                            : QStringLiteral("В архиве нет регистраций за этот период.");
    }
    return result;
}

bool Archive::stats(Stats* stats, QString* error)
{
    if (!ArchiveFile::Ensure(m_dataFolder, error)) {
        return false;
    }
    const ArchiveHandle file(filePath());
    // The outbox count is taken in both modes: on the server those rows still wait here.
    stats->waiting = file.single("SELECT count(*) FROM outbox");
    // The key of a registration without a time is the least there is.
    const QByteArray undated = QByteArray::number(ArchiveTime::kNoTime + 1);
    // Undated rows are those keyed below kNoTime + 1, the least key a registration can have.
    const qint64 waitingUndated =
        file.single(("SELECT count(*) FROM outbox WHERE ms < " + undated).constData());
    if (!m_settings.onServer) {
        stats->undated =
            file.single(("SELECT count(*) FROM registrations WHERE ms < " + undated).constData()) +
            waitingUndated;
        // The archived total comes from the counter that removeBefore keeps in archiveVersion, not
        // from counting rows.
        stats->rows = file.single("SELECT registrations FROM archiveVersion");
        stats->bytes = QFileInfo(filePath()).size();
        // A negative count from single is read as the file's fault.
        if (stats->rows < 0) {
            *error = file.fault();
            return false;
        }
        return true;
    }
    ServerArchive server(m_settings);
    // For the server, undated stays -1 and only rows and bytes are asked for.
    return server.open(error) && server.stats(&stats->rows, &stats->bytes, error);
}

bool Archive::removeBefore(const QDate& date, bool undated, qint64* removed, QString* error)
{
    const qint64 before = ArchiveTime::midnight(date);
    // Registrations without a time are keyed below every date: only a choice that names them
    // takes them.
    const qint64 from = undated ? ArchiveTime::kNoTime : ArchiveTime::kNoTime + 1;
    if (!ArchiveFile::Ensure(m_dataFolder, error) ||
        !ArchiveCheck::BeforeWriting(filePath(), error)) {
        return false;
    }
    // Rows still waiting for the server would bring old weighings back: they go too.
    const ArchiveHandle file(filePath());
    // Parameter 1 is the upper bound and 2 the lower, bound as before and from below.
    SqliteStatement waiting(file.get(), "DELETE FROM outbox WHERE ms >= ?2 AND ms < ?1");
    if (!waiting) {
        *error = file.fault();
        return false;
    }
    sqlite3_bind_int64(waiting.get(), 1, before);
    sqlite3_bind_int64(waiting.get(), 2, from);
    // The outbox deletion is not part of the later transaction: it stays done even if the rest
    // fails.
    if (sqlite3_step(waiting.get()) != SQLITE_DONE) {
        *error = file.fault();
        return false;
    }
    if (m_settings.onServer) {
        // Connecting may take seconds too: all of it away from the window.
        return RunAside([&] {
            ServerArchive server(m_settings);
            return server.open(error) && server.removeBefore(before, undated, removed, error);
        });
    }
    // One transaction: the rows and their count go together.
    return RunAside([&] {
        // Each fault is read where it happens: the next call, a sound one too, clears it.
        const auto fail = [&] {
            *error = file.fault();
            sqlite3_exec(file.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        };
        // IMMEDIATE takes the write lock at once, so the delete, the counter and the summaries
        // change together.
        if (sqlite3_exec(file.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            return fail();
        }
        SqliteStatement remove(file.get(), "DELETE FROM registrations WHERE ms >= ?2 AND ms < ?1");
        if (!remove) {
            return fail();
        }
        sqlite3_bind_int64(remove.get(), 1, before);
        sqlite3_bind_int64(remove.get(), 2, from);
        if (sqlite3_step(remove.get()) != SQLITE_DONE) {
            return fail();
        }
        // The number of rows the delete just removed, read before any later statement can change
        // it.
        const qint64 count = sqlite3_changes64(file.get());
        // max(0, ...) keeps the stored total from going negative.
        SqliteStatement update(file.get(), "UPDATE archiveVersion SET registrations = "
                                           "max(0, registrations - ?1)");
        // The day summaries before the cut are dropped too, or reports would still count the
        // removed days.
        if (!update || !FileSummary::ForgetBefore(file.get(), DaySummary::dayOf(before))) {
            return fail();
        }
        sqlite3_bind_int64(update.get(), 1, count);
        if (sqlite3_step(update.get()) != SQLITE_DONE ||
            sqlite3_exec(file.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            return fail();
        }
        *removed = count;
        return true;
    });
}
