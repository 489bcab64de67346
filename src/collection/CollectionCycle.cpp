/*
 * Runs one collection cycle. It reads the enabled units and settings from the main database, loads
 * each unit's saved state, and downloads documents from the units. It then imports every
 * downloaded document into the archive inside a single transaction held by CycleRecorder. Only
 * after that commit does it update and save the unit states. When the archive target is the
 * outbox, it then sends the waiting rows to the server and records how many still wait. Last, it
 * may prepare recent day summaries.
 */
#include "collection/CollectionCycle.h"

#include "archive/Archive.h"
#include "archive/ArchiveFile.h"
#include "archive/ArchiveHandle.h"
#include "collection/CollectionDownload.h"
#include "collection/CollectionSettings.h"
#include "collection/CollectionState.h"
#include "collection/CollectionWindow.h"
#include "collection/CycleRecorder.h"
#include "collection/NewestSink.h"
#include "registrations/RegistrationImport.h"
#include "storage/Connection.h"
#include "storage/Log.h"
#include "storage/Progress.h"
#include "storage/SqliteStatement.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <vector>

namespace {

// The recent days whose summaries a cycle readies, and how many of them at most at once.
constexpr int kDaysReadied = 62;
constexpr int kDaysReadiedAtOnce = 3;

// Turns come out in scales id order, keeping only the codes listed in the settings; that order is
// later matched against the recorder's per-document counts.
bool readRegistry(Connection& connection, const CollectionSettings& settings,
                  std::vector<UnitTurn>* turns, QString* error)
{
    QSqlQuery query(connection.database());
    if (!query.exec(
            QStringLiteral("SELECT scalesCode, name, connection FROM scales ORDER BY id"))) {
        *error = connection.describe(query.lastError());
        return false;
    }
    while (query.next()) {
        if (settings.unitCodes.contains(query.value(0).toString())) {
            UnitTurn turn;
            turn.registryCode = query.value(0).toString();
            turn.name = query.value(1).toString();
            turn.connection = query.value(2).toString();
            turns->push_back(turn);
        }
    }
    return true;
}

// The rows of each unit code still waiting for the server in the archive file.
QHash<QString, qint64> waitingByUnit(const QString& archivePath)
{
    QHash<QString, qint64> waiting;
    const ArchiveHandle file(archivePath, SQLITE_OPEN_READONLY);
    if (!file.opened()) {
        return waiting;
    }
    // A file that cannot be opened, or a failed prepare, yields an empty hash, which later reads
    // as zero waiting rows for every unit.
    SqliteStatement select(file.get(),
                           "SELECT scalesCode, count(*) FROM outbox GROUP BY scalesCode");
    while (select && sqlite3_step(select.get()) == SQLITE_ROW) {
        const std::string_view code = ColumnText(select.get(), 0);
        waiting.insert(QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())),
                       sqlite3_column_int64(select.get(), 1));
    }
    return waiting;
}

// Reads one unit's document into the cycle's transaction. The archive's fault, when there is
// one.
QString read(UnitTurn& turn, CycleRecorder& recorder, Progress& progress,
             CollectionCycle::Report& report)
{
    // The folder is joined to the file names directly, so it must end with a separator for the
    // sizes to be found.
    for (const QString& document : QDir(turn.folder).entryList(QDir::Files)) {
        report.bytes += QFileInfo(turn.folder + document).size();
    }
    NewestSink newest(turn.window.toMs);
    const RegistrationImportResult imported =
        ImportRegistrations(turn.folder, progress, recorder, {&newest});
    // An import failure is the archive's fault, not the unit's: it is returned, so the caller
    // stops reading the remaining units.
    if (!imported.ok()) {
        return imported.error;
    }
    // A skipped document marks only this unit as failed and leaves read false, so no count is
    // taken from the recorder for it.
    if (!imported.skipped.isEmpty()) {
        turn.failure =
            QStringLiteral("ответ весов не прочитан: ") + imported.skipped.first().reason;
    } else if (!imported.cancelled) {
        turn.read = true;
        turn.received = newest.received();
        turn.newestReceived = newest.newest();
    }
    return QString();
}

// After the cycle's commit: what the unit's document added to the archive goes into its state.
void noteStored(UnitTurn& turn, qint64 added, const QDateTime& attempt,
                CollectionCycle::Report& report)
{
    ++report.answered;
    report.added += added;
    // Whatever the document held that the archive already had counts as a duplicate: received 10
    // and added 7 gives 3.
    report.duplicates += turn.received - added;
    turn.state.receivedLastCycle = added;
    turn.state.receivedToday += added;
    turn.state.lastSuccess = attempt;
    turn.state.lastError.clear();
    if (const auto next = turn.window.nextNewest(turn.state, turn.newestReceived)) {
        turn.state.newestMs = *next;
        turn.state.hasNewest = true;
    }
}

QString secondsText(qint64 ms)
{
    // Rendered with a decimal comma to match the Russian log line; for example, 1234 ms gives
    // "1,2".
    return QString::number(static_cast<double>(ms) / 1000.0, 'f', 1)
        .replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

QString CollectionCycle::Report::line() const
{
    QString text = QStringLiteral("Цикл сбора: ");
    if (!error.isEmpty()) {
        text += error + QStringLiteral("; ");
    }
    text += QStringLiteral("опрошено весов %1, ответили %2, новых регистраций %3, повторных %4, "
                           "ждут отправки %5, %6 с")
                .arg(asked)
                .arg(answered)
                .arg(added)
                .arg(duplicates)
                .arg(waiting)
                .arg(secondsText(elapsedMs));
    for (const QString& failure : failures) {
        text += QStringLiteral("; ") + failure;
    }
    return text;
}

CollectionCycle::CollectionCycle(const QString& dataFolder, Progress& progress, bool readyDays)
    : m_dataFolder(dataFolder), m_progress(progress), m_readyDays(readyDays)
{
}

CollectionCycle::Report CollectionCycle::run()
{
    Report report;
    QElapsedTimer timer;
    timer.start();
    // Every return goes through this lambda, so the elapsed time is recorded even on early
    // failures.
    const auto finished = [&] {
        report.elapsedMs = timer.elapsed();
        return report;
    };
    const QString folder = QDir(m_dataFolder).absolutePath() + QLatin1Char('/');
    // The main database is only read: a missing one is not made here.
    if (!QFile::exists(folder + QString::fromLatin1(Connection::kFileName))) {
        report.error = QStringLiteral("нет базы данных %1 в папке %2: укажите папку данных "
                                      "консоли или запустите консоль в ней")
                           .arg(QString::fromLatin1(Connection::kFileName), folder);
        return finished();
    }
    Connection connection;
    QString error;
    CollectionSettings settings;
    std::vector<UnitTurn> turns;
    // All three reads share one error text; the first of them to fail stops the others through
    // short-circuiting.
    if (!connection.openToRead(folder, ArchiveFile::kBusyTimeoutMs, &error) ||
        !CollectionSettings::load(connection, &settings, &error) ||
        !readRegistry(connection, settings, &turns, &error)) {
        report.error = QStringLiteral("не удалось прочитать базу данных %1: %2")
                           .arg(QString::fromLatin1(Connection::kFileName), error);
        return finished();
    }
    // When collection is disabled or no listed unit exists, the cycle ends with an empty report
    // and no error.
    if (!settings.enabled || turns.empty()) {
        return finished();
    }

    Archive archive(connection, folder);
    const ArchiveTarget target = archive.importTarget(&error);
    QList<UnitState> loaded;
    // Without a target or the saved states, no unit is asked, so nothing is downloaded that could
    // not be stored.
    if (target.kind == ArchiveTarget::None || !CollectionState::Load(folder, &loaded, &error)) {
        report.error = QStringLiteral("архив недоступен, весы не опрашивались: ") + error;
        return finished();
    }
    QHash<QString, UnitState> states;
    for (const UnitState& state : loaded) {
        states.insert(state.scalesCode, state);
    }

    // The cycle's documents live apart from the console's, which it never deletes.
    const QString ownFolder = folder + QStringLiteral("collector/");
    // Leftovers from a cut-off earlier cycle are cleared before downloading.
    QDir(ownFolder).removeRecursively();
    const QDateTime attempt = QDateTime::currentDateTimeUtc();
    // attempt is kept in UTC for the states, while nowMs is the wall-clock form that the
    // collection windows compare against.
    const qint64 nowMs = CollectionWindow::WallClockMs(attempt);

    report.asked = static_cast<int>(turns.size());
    DownloadForCollection(turns, states, settings, nowMs, ownFolder, m_progress);

    CycleRecorder recorder(target);
    QString archiveFault;
    // After the first archive fault or a cancel, the remaining downloads are not read, but every
    // unit's folder is still removed.
    for (UnitTurn& turn : turns) {
        if (turn.downloaded && archiveFault.isEmpty() && !m_progress.Cancelled()) {
            archiveFault = read(turn, recorder, m_progress, report);
        }
        QDir(turn.folder).removeRecursively();
    }
    QDir(ownFolder).removeRecursively();
    // Commit is tried only when every read succeeded, so one fault leaves the whole cycle
    // uncommitted.
    const bool stored = archiveFault.isEmpty() && recorder.commitCycle();
    if (m_progress.Cancelled()) {
        // Rolled back whole: every unit is asked the same again next time.
        report.cancelled = true;
        return finished();
    }
    if (!stored && archiveFault.isEmpty()) {
        archiveFault = recorder.cycleError();
    }
    if (!archiveFault.isEmpty()) {
        report.error = QStringLiteral("регистрации не сохранены в архиве: ") + archiveFault;
    }

    QList<UnitState> updated;
    // document advances only for turns that were read, which assumes the recorder lists one count
    // per read document in turn order.
    const std::vector<qint64>& addedByDocument = recorder.addedByDocument();
    std::size_t document = 0;
    for (UnitTurn& turn : turns) {
        turn.state.name = turn.name;
        turn.state.connection = turn.connection;
        turn.state.lastAttempt = attempt;
        turn.state.receivedLastCycle = 0;
        // receivedLastCycle is reset above, so a unit that stored nothing shows 0 rather than last
        // cycle's count.
        if (turn.read && stored && document < addedByDocument.size()) {
            noteStored(turn, addedByDocument[document++], attempt, report);
        } else if (turn.downloaded && turn.failure.isEmpty()) {
            turn.failure = QStringLiteral("регистрации не сохранены в архиве: ") + archiveFault;
        }
        if (!turn.failure.isEmpty()) {
            turn.state.lastError = turn.failure;
        }
        // Local failures after the first are not repeated in report.failures.
        if (turn.localFailure) {
            // This computer's fault, said once for the cycle.
            if (report.error.isEmpty()) {
                report.error = turn.failure;
            }
        } else if (!turn.failure.isEmpty()) {
            report.failures << QStringLiteral("«%1»: %2").arg(turn.name, turn.failure);
        }
        updated << turn.state;
    }
    // The rows are committed before the states that point past them: a cycle cut in between
    // asks the same again and finds them held.
    if (!CollectionState::Save(folder, updated, &error) && report.error.isEmpty()) {
        report.error = error;
    }

    // Sending happens only after the states are saved, so a slow or failing server does not delay
    // recording what was collected.
    if (target.kind == ArchiveTarget::Outbox) {
        const ServerArchive::SendResult sent = archive.sendWaiting(m_progress);
        report.waiting = sent.waiting;
        // The file cannot tell which rows the server holds already: the server's own count.
        report.added = sent.added;
        // Rows that were sent but not added are counted as duplicates on the server; the clamp
        // keeps this count from going negative.
        report.duplicates = std::max<qint64>(0, sent.sent - sent.added);
        // The file is reopened after sending, so the per-unit waiting counts reflect what is left.
        const QHash<QString, qint64> waiting = waitingByUnit(target.filePath);
        for (UnitState& state : updated) {
            state.waiting = waiting.value(state.scalesCode);
        }
        // This second save only adds the waiting counts; a failure here does not change the
        // report.
        CollectionState::Save(folder, updated, &error);
        // Any row still waiting means the server did not take everything, and that is reported as
        // a failure line naming the server.
        if (sent.waiting > 0) {
            report.failures << QStringLiteral("архив на сервере %1 недоступен: %2")
                                   .arg(archive.settings().serverName(), sent.error);
        }
    }
    // A failure here is no failure of the cycle: the report builds the day when it asks.
    if (m_readyDays && !m_progress.Cancelled()) {
        const Outcome readied =
            archive.keepRecentDays(kDaysReadied, kDaysReadiedAtOnce, m_progress);
        if (!readied.ok()) {
            WriteLog(QStringLiteral("Итоги архива по дням не подсчитаны: ") + readied.error);
        }
    }
    // Read again because a cancel may arrive during sending or while days are being prepared.
    report.cancelled = m_progress.Cancelled();
    return finished();
}
