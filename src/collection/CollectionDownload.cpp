/*
 * Builds one piece of work per chosen unit and hands all of them to a UnitRunner that shares one
 * DeviceClient; the progress bar counts units as they finish. Each work first asks the unit for
 * its status, so its state and window come from the code the unit reports and not the registry's.
 * It then makes the unit's numbered folder and a private document file, and streams the unit's
 * reportTable into that file. Every outcome is written into the unit's UnitTurn (failure,
 * downloaded, localFailure), which the caller reads once this function has returned.
 */
#include "collection/CollectionDownload.h"

#include "collection/CollectionSettings.h"
#include "device/DeviceClient.h"
#include "device/UnitRunner.h"
#include "exchange/Download.h"
#include "scales/StatusCheck.h"
#include "storage/DataFolder.h"
#include "storage/FileErrors.h"
#include "storage/Progress.h"

#include <QDir>

namespace {
// A unit on the local network sends megabytes a second; less than this is a fault.
constexpr int kPaceMs = 10000;
// Paired with kPaceMs in the download limits: an answer that moves fewer than 4096 bytes within 10
// s is slower than a working unit could be.
constexpr qint64 kMinPaceBytes = 4096;
} // namespace

void DownloadForCollection(std::vector<UnitTurn>& turns, const QHash<QString, UnitState>& states,
                           const CollectionSettings& settings, qint64 nowMs,
                           const QString& ownFolder, Progress& progress)
{
    // The client and the runner are locals that every work captures by reference, so runner.run
    // must finish before this function returns.
    DeviceClient client;
    UnitRunner runner(client, progress);
    std::vector<UnitRunner::Work> works;
    // Each work keeps a reference into `turns`, so the vector must not be resized until the works
    // have run.
    for (std::size_t index = 0; index < turns.size(); ++index) {
        UnitTurn& turn = turns[index];
        // Numbered, not named by code: a code is the unit's text, no safe file name.
        turn.folder =
            ownFolder + QStringLiteral("unit") + QString::number(index) + QLatin1Char('/');
        // Filled first under the registry's code, so a unit that never answers still carries its
        // old state and a scalesCode.
        turn.state = states.value(turn.registryCode);
        turn.state.scalesCode = turn.registryCode;
        works.push_back([&](const UnitRunner::Finished& done) {
            RequestDeviceStatus(
                client, turn.connection, [&, done](const StatusCheck::Answer& status) {
                    // A stop leaves failure empty and downloaded false: the unit was not
                    // collected, but nothing is reported against it.
                    if (status.cancelled || runner.stopped()) {
                        return done();
                    }
                    if (!status.ok()) {
                        turn.failure = status.reason;
                        return done();
                    }
                    // A unit that reports an empty code is taken under its registry code. If
                    // registry "A1" now reports "B7", the state is states["B7"], a default one
                    // when unknown, and the window goes firstDays back.
                    const QString code = status.code.isEmpty() ? turn.registryCode : status.code;
                    turn.state = states.value(code);
                    turn.state.scalesCode = code;
                    // Computed only once the code is known, because the window starts from that
                    // code's newest registration.
                    turn.window = CollectionWindow::For(turn.state, settings.overlapSeconds,
                                                        settings.firstDays, nowMs);
                    const QString document = turn.folder + Download::DocumentName(turn.folder, 0);
                    // Fails when either the folder or the private file cannot be made; the unit is
                    // then skipped with the path in its reason.
                    if (!QDir().mkpath(turn.folder) || !DataFolder::createPrivateFile(document)) {
                        turn.failure = QStringLiteral("не удалось создать файл %1").arg(document);
                        return done();
                    }
                    client.getToFile(
                        DeviceClient::url(turn.connection,
                                          QStringLiteral("get_reportTable?") + turn.window.query()),
                        "application/json", document,
                        [&, document, done](const DeviceClient::Reply& reply) {
                            if (reply.localFailure) {
                                // Marks the cycle as failed, not only this unit, because the
                                // answer could not be kept on this computer.
                                turn.localFailure = true;
                                turn.failure = FileErrors::describeSave(
                                    QStringLiteral("Не удалось сохранить регистрации весов «%1»")
                                        .arg(turn.name),
                                    document, reply.error);
                            } else if (!reply.cancelled) {
                                // A cancelled reply leaves downloaded false and the failure text
                                // unchanged.
                                turn.downloaded = reply.ok;
                                turn.failure = reply.ok ? QString() : reply.reason;
                            }
                            done();
                        },
                        // A unit that trickles its answer would hold the cycle, and so
                        // every other unit's registrations, for as long as it likes.
                        DeviceClient::Limits{0, turn.window.maxAnswerBytes(), kPaceMs,
                                             kMinPaceBytes});
                });
        });
    }
    // The progress total is the number of works, one for each unit turn.
    progress.BeginProgress(static_cast<int>(works.size()), QStringLiteral("Сбор данных..."));
    // The runner reports how many works have finished, and that count becomes the progress
    // position.
    runner.run(works, [&](int done, int) { progress.AdvanceProgress(done); });
    progress.EndProgress();
}
