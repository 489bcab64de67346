/*
 * Downloads the registrations of the chosen period from every unit ticked for them and records
 * each unit's outcome in the scales list. The documents of the previous run are deleted first.
 * Then one work is built per ticked row: it checks the unit's status, streams the period's answer
 * into a partial file and, on success, renames that file to a document name reserved in unit
 * order. The runner runs these works side by side. Failures gathered by every work are written
 * through one write batch after the run ends.
 */
#include "exchange/Download.h"

#include "device/DeviceClient.h"
#include "device/UnitRunner.h"
#include "scales/ScalesList.h"
#include "scales/StatusCheck.h"
#include "storage/Connection.h"
#include "storage/DataFolder.h"
#include "storage/FileErrors.h"
#include "storage/Progress.h"
#include "storage/WriteBatch.h"
#include "text/LocaleTexts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <ctime>

namespace {
// A unit's answer is written under this hidden name, which the import does not take, and
// renamed to its document name once complete.
const QString kPartialPrefix = QStringLiteral(".download-");

// The system's millisecond tick counter, as an unsigned 32-bit count.
quint32 tickCount()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Only the low 32 bits are kept, so the count wraps to 0 after 2^32 ms, about 49.7 days; a
    // name that is already taken is still resolved by DocumentName.
    return static_cast<quint32>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}
} // namespace

Download::Download(Connection& connection, ScalesList& scales, Progress& progress,
                   const QString& dataFolder)
    : m_connection(connection), m_scales(scales), m_progress(progress), m_dataFolder(dataFolder)
{
}

qint64 Download::CountTickedScales(Connection& connection, QString* error)
{
    // The download applies the same test to each row, comparing the usedForRegs text with "1".
    return connection.count(
        QStringLiteral("SELECT COUNT(*) as cnt FROM scales WHERE usedForRegs=1"), error);
}

QString Download::PeriodQuery(const QDate& start, const QDate& end)
{
    // Each %20 is a URL-encoded space between date and time, so both end days are covered in full.
    return QStringLiteral("fromDateTime=") + start.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral("%2000:00:00&toDateTime=") + end.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral("%2023:59:59");
}

QString Download::DocumentName(const QString& folder, quint32 tick)
{
    const QString stem = QStringLiteral("reg") + QString::number(tick);
    QString name = stem + QStringLiteral(".json");
    // The folder is joined to the name without a separator, so it must end with one. Example: with
    // reg1000.json and reg1000-1.json present, the loop tries -1, then -2, and returns
    // reg1000-2.json.
    for (int copy = 1; QFile::exists(folder + name); ++copy) {
        name = stem + QLatin1Char('-') + QString::number(copy) + QStringLiteral(".json");
    }
    return name;
}

void Download::deleteOldDocuments()
{
    const QDir folder(m_dataFolder);
    // Hidden is needed because the partial names begin with a dot. The "reg" test is
    // case-insensitive, like the one the import uses to pick its documents.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        // Also the partial documents an interrupted run may have left.
        if (name.startsWith(QStringLiteral("reg"), Qt::CaseInsensitive) ||
            name.startsWith(kPartialPrefix)) {
            // A file that cannot be deleted stays; the run goes on.
            QFile::remove(folder.filePath(name));
        }
    }
}

Download::Result Download::DownloadRegistrations(const QDate& start, const QDate& end,
                                                 const std::function<void(int, int)>& onFinished)
{
    Result result;
    QStringList failures;
    // Done before anything is asked, so the import never mixes the previous run's documents with
    // this run's.
    deleteOldDocuments();
    m_scales.startTally();
    const QString query = QStringLiteral("get_reportTable?") + PeriodQuery(start, end);
    DeviceClient client;
    UnitRunner runner(client, m_progress);

    // For a unit that failed over the network or in its status: the row is marked offline with an
    // error status.
    const auto failed = [&](int row, const QString& reason) {
        m_scales.noteAnswer(row, false, reason);
        m_scales.recordOutcome(row,
                               {{QStringLiteral("isOnline"), ScalesList::kOffline},
                                {QStringLiteral("regsStatus"), QStringLiteral("Ошибка")}},
                               failures);
    };
    // Names are given out in unit order before anything is asked, so that the import reads
    // the answers in that order whichever arrives first.
    const quint32 tick = tickCount();
    std::vector<UnitRunner::Work> works;
    for (int row = 0; row < m_scales.rowCount(); ++row) {
        if (m_scales.text(row, QStringLiteral("usedForRegs")) != QStringLiteral("1")) {
            continue;
        }
        const int unit = static_cast<int>(works.size());
        // The unit index is added to the tick: with tick 5000 the third ticked unit gets
        // reg5002.json. Numeric ordering in the import then reads the documents by unit.
        const QString name = DocumentName(m_dataFolder, tick + static_cast<quint32>(unit));
        // The unit index makes each partial name unique within the run, so works running side by
        // side never share a file.
        const QString partial =
            m_dataFolder + kPartialPrefix + QString::number(unit) + QStringLiteral(".part");
        const QString connection = m_scales.text(row, QStringLiteral("connection"));
        const QString storedCode = m_scales.text(row, QStringLiteral("scalesCode"));
        // Row, names and code are captured by value because the closure outlives this loop pass.
        // The by-reference captures (result, failures, runner) live until run returns.
        const auto saved = [&, row, name, partial, storedCode](const QString& reportedCode,
                                                               const DeviceClient::Reply& reply) {
            bool ok = reply.ok;
            // The unit answered, but this computer could not keep the answer.
            QString localFailure = reply.localFailure ? reply.error : QString();
            QFile document(partial);
            // Renaming only after a good reply means a document under its final name is always
            // complete. A refused rename counts as a local failure carrying the file's error text.
            if (ok && !document.rename(m_dataFolder + name)) {
                ok = false;
                localFailure = document.errorString();
            }
            // Removing unconditionally also clears leftovers: after a successful rename the
            // partial no longer exists, and otherwise its content is dropped.
            QFile::remove(partial);
            if (!localFailure.isEmpty()) {
                // Not the unit's fault: it stays as its status check found it.
                m_scales.recordOutcome(row,
                                       {{QStringLiteral("isOnline"), ScalesList::kOnline},
                                        {QStringLiteral("regsStatus"), QStringLiteral("Ошибка")}},
                                       failures);
                failures << FileErrors::describe(
                    QStringLiteral("Не удалось сохранить регистрации весов %1 в папку")
                        .arg(m_scales.unitLabel(row)),
                    m_dataFolder, localFailure);
                // The next units' answers would fare no better; they keep their state.
                runner.stop();
                return;
            }
            if (!ok) {
                // An HTTP or network failure blames the unit, unlike the local case above.
                return failed(row, reply.reason);
            }
            m_scales.noteAnswer(row, true);
            // Keyed by document name, so the import can name the unit behind each file it reads.
            result.unitOfDocument.insert(name, m_scales.unitLabel(row));
            m_scales.recordOutcome(
                row,
                {{QStringLiteral("isOnline"), ScalesList::kOnline},
                 {QStringLiteral("lastRegsDate"),
                  QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
                      LocaleTexts::longTimeText(QTime::currentTime())},
                 {QStringLiteral("scalesCode"),
                  storedCode == reportedCode ? storedCode : QStringLiteral("-")},
                 {QStringLiteral("regsStatus"), QStringLiteral("OK")}},
                failures);
        };
        // Each path below calls `finished` exactly once: on cancel or stop, after a failed status,
        // and after the file request's callback.
        works.push_back([&, row, connection, partial, saved](const UnitRunner::Finished& finished) {
            RequestDeviceStatus(
                client, connection,
                [&, row, connection, partial, saved, finished](const StatusCheck::Answer& status) {
                    // No outcome is recorded here, so a unit not reached keeps its former state.
                    if (status.cancelled || runner.stopped()) {
                        return finished();
                    }
                    if (!status.ok()) {
                        failed(row, status.reason);
                        return finished();
                    }
                    DataFolder::createPrivateFile(partial);
                    client.getToFile(DeviceClient::url(connection, query), "application/json",
                                     partial,
                                     [&, reportedCode = status.code, partial, saved,
                                      finished](const DeviceClient::Reply& reply) {
                                         // A cancelled request leaves no partial file and no
                                         // outcome.
                                         if (reply.cancelled) {
                                             QFile::remove(partial);
                                         } else {
                                             saved(reportedCode, reply);
                                         }
                                         finished();
                                     });
                });
        });
    }
    m_progress.BeginProgress(static_cast<int>(works.size()), QStringLiteral("Выгрузка данных..."));
    WriteBatch batch(m_connection);
    // Run returns false for a user's cancel and also after runner.stop() from a local save
    // failure; the check on Progress::Cancelled below tells the two apart.
    result.cancelled = !runner.run(works, [&](int done, int total) {
        m_progress.AdvanceProgress(done);
        if (onFinished) {
            onFinished(done, total);
        }
    });
    m_scales.finishOutcomes(batch, failures);
    if (!failures.isEmpty()) {
        result.error = ScalesList::failuresText(failures);
    }
    // A stop for a full disk is no cancel of the user's.
    result.cancelled = result.cancelled && m_progress.Cancelled();
    m_progress.EndProgress();
    return result;
}
