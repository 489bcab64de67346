/*
 * Refreshes the online state and code of every registered unit by sending each one a status
 * request through UnitRunner, which bounds how many run at once. Each answer is recorded for its
 * row with ScalesList::recordOutcome between startTally and finishOutcomes, and finishOutcomes is
 * given a WriteBatch on the list's connection. Rows that could not be written are gathered in
 * failures and become the result's error.
 */
#include "scales/StatusRefresh.h"

#include "device/DeviceClient.h"
#include "device/UnitRunner.h"
#include "scales/ScalesList.h"
#include "scales/StatusCheck.h"
#include "storage/WriteBatch.h"

namespace StatusRefresh {

Result RefreshAll(ScalesList& scales, Progress& progress,
                  const std::function<void(int, int)>& onAnswered)
{
    Result result;
    QStringList failures;
    DeviceClient client;
    UnitRunner runner(client, progress);
    runner.setBound(UnitRunner::kMaxStatusInFlight);
    scales.startTally();
    std::vector<UnitRunner::Work> works;
    for (int row = 0; row < scales.rowCount(); ++row) {
        const QString connection = scales.text(row, QStringLiteral("connection"));
        // The works capture client, scales and failures by reference, so all of them must have
        // finished before RefreshAll returns.
        works.push_back([&, row, connection](const UnitRunner::Finished& finished) {
            RequestDeviceStatus(
                client, connection, [&, row, finished](const StatusCheck::Answer& answer) {
                    // A cancelled request records nothing, so the row keeps its previous state.
                    if (answer.cancelled) {
                        return finished();
                    }
                    if (answer.ok()) {
                        const QString stored = scales.text(row, QStringLiteral("scalesCode"));
                        const QString code =
                            answer.code == QStringLiteral("0") ? QStringLiteral("-") : answer.code;
                        // The upload and the download refuse such a unit until this code is
                        // the one they expect: the user should know why.
                        const bool changed =
                            !stored.isEmpty() && stored != QStringLiteral("-") && stored != code;
                        scales.noteAnswer(
                            row, true,
                            changed ? QStringLiteral("код весов изменился: был %1, стал %2")
                                          .arg(stored, code)
                                    : QString());
                        scales.recordOutcome(row,
                                             {{QStringLiteral("isOnline"), ScalesList::kOnline},
                                              {QStringLiteral("scalesCode"), code}},
                                             failures);
                    } else {
                        scales.noteAnswer(row, false, answer.reason);
                        // Only isOnline is written here, so the stored code is kept.
                        scales.recordOutcome(
                            row, {{QStringLiteral("isOnline"), ScalesList::kOffline}}, failures);
                    }
                    // Both this path and the cancelled one call finished once for the answer.
                    finished();
                });
        });
    }
    WriteBatch batch(scales.connection());
    result.cancelled = !runner.run(works, onAnswered);
    // This runs after a cancellation too, so whatever was recorded before it still goes through
    // finishOutcomes.
    scales.finishOutcomes(batch, failures);
    if (!failures.isEmpty()) {
        result.error = ScalesList::failuresText(failures);
    }
    return result;
}

} // namespace StatusRefresh
