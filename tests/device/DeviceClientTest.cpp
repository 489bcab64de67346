/*
 * Drives DeviceClient against simulated scales processes and checks, for each request, how often
 * its `done` runs and what reply it carries. Each request records into its own Heard slot through
 * recordInto. The slots fill only while the Qt event loop runs, which waitForAll and
 * QTest::qWaitFor drive within a time bound. The first test fires every kind of outcome at once on
 * one client and compares each reply to a table. The other two check that abortAll() ends live
 * requests synchronously, and that destroying the client calls no `done` and removes a partial
 * download.
 */
#include "device/DeviceClient.h"

#include "ScalesSimulator.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Upper bound for any wait on replies: a request still silent after 15 s fails the test rather
// than hanging it.
constexpr int kReplyWaitMs = 15000;

// What the `done` of one request heard: how often, and the last reply.
struct Heard {
    int calls = 0;
    DeviceClient::Reply reply;
};

// The callback keeps a reference, so the Heard must outlive the request. The tests size their
// vectors before sending and never resize them, which keeps each reference valid.
DeviceClient::Done recordInto(Heard& heard)
{
    return [&heard](const DeviceClient::Reply& reply) {
        ++heard.calls;
        heard.reply = reply;
    };
}

// Lets the replies arrive, bounded, until every request was heard of; then a little longer,
// so that a second call of some `done` would show.
bool waitForAll(const std::vector<Heard>& heard)
{
    // qWaitFor runs the event loop until the predicate holds or the bound passes, and returns
    // which of the two happened.
    const bool all = QTest::qWaitFor(
        [&] {
            return std::all_of(heard.begin(), heard.end(),
                               [](const Heard& one) { return one.calls > 0; });
        },
        kReplyWaitMs);
    // This gives the loop another 100 ms after every request was heard. A duplicate `done`
    // arriving then raises calls to 2 and fails the per-case check.
    QTest::qWait(100);
    return all;
}

class DeviceClientTest : public ::testing::Test {
protected:
    QString url(const ScalesSimulator& simulator, int unit, const char* path)
    {
        return DeviceClient::url(simulator.connection(unit), QString::fromLatin1(path));
    }
    QString file(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Downloads are written here; the directory and whatever is left in it go away with the
    // fixture.
    QTemporaryDir m_dir;
};

// Every kind of end a request can have, side by side on one client: each `done` once.
TEST_F(DeviceClientTest, EveryRequestEndsInExactlyOneDone)
{
    // This process only serves as the redirect target. Its request log must stay empty, because
    // the client does not follow redirects.
    ScalesSimulator elsewhere({"--code", "99"});
    ASSERT_TRUE(elsewhere.isRunning());
    // The enumerators double as unit indices and Units as the unit count; the --unit-fault flags
    // below use the same numbers, e.g. 4:trickle for Trickling.
    enum Unit { Healthy, NotFound, ServerError, Closing, Trickling, Endless, Redirecting, Units };
    // A worker serves one kept-alive connection at a time: enough of them for the six
    // connections the client opens to the healthy unit at once.
    ScalesSimulator simulator(
        Units,
        {"--code",       "5",          "--workers",     "8",
         "--unit-fault", "1:404",      "--unit-fault",  "2:500",
         "--unit-fault", "3:close",    "--unit-fault",  "4:trickle",
         "--trickle-ms", "200",        "--unit-fault",  "5:endless",
         "--unit-fault", "6:redirect", "--redirect-to", elsewhere.url(QString()).toString()});
    ASSERT_TRUE(simulator.isRunning());
    ASSERT_EQ(simulator.unitCount(), Units);
    // Nobody listens at this address, so the request fails in transport with status 0 and
    // localFailure left false.
    const QString dead = ScalesSimulator::deadConnection();
    const QByteArray upload = R"([{"code": "101", "name": "Сахар"}])";

    using Send = std::function<void(DeviceClient&, DeviceClient::Done)>;
    // Each maker captures its URL and limits by value, so the Send can be called after this
    // scope's temporaries are gone. The expected errors show that Limits{ms, bytes} bounds the
    // wait and the body size, and that 0 leaves a bound off.
    const auto get = [&](Unit unit, DeviceClient::Limits limits) -> Send {
        const QString target = url(simulator, unit, "get_deviceStatus");
        return [target, limits](DeviceClient& client, DeviceClient::Done done) {
            client.get(target, QByteArray(), limits, std::move(done));
        };
    };
    // Downloads default to no bounds. The four-field form adds a pace: {0, 0, 300, 64} fails when
    // fewer than 64 bytes arrive within 300 ms.
    const auto toFile = [&](Unit unit, const QString& path,
                            DeviceClient::Limits limits = DeviceClient::Limits{0, 0}) -> Send {
        const QString target = url(simulator, unit, "get_deviceStatus");
        return [target, path, limits](DeviceClient& client, DeviceClient::Done done) {
            client.getToFile(target, "application/json", path, std::move(done), limits);
        };
    };
    const auto post = [&](Unit unit) -> Send {
        const QString target = url(simulator, unit, "set_packTable");
        return [target, upload](DeviceClient& client, DeviceClient::Done done) {
            client.postFile(target, QStringLiteral("upload"), QStringLiteral("goods.json"),
                            QStringLiteral("application/json"), upload, std::move(done));
        };
    };
    // Marks a status the test leaves unchecked, as with a connection closed mid-answer, where the
    // transport decides what is seen.
    constexpr int kAny = -1;
    struct Case {
        const char* title;
        Send send;
        bool ok;
        int status;    // kAny when the transport decides
        QString error; // exact when ours; else only present when not ok
        bool localFailure = false;
    };
    // Status 200 together with ok false means a bound tripped after the headers came. The
    // trickling unit answers 200 but too slowly for 300 ms, and the healthy answer is longer than
    // 8 bytes. A 302 counts as a failure with "HTTP 302" as its error.
    const Case cases[] = {
        {"status answer", get(Healthy, {0, 0}), true, 200, {}},
        {"status answer within bounds", get(Healthy, {4000, 64 * 1024}), true, 200, {}},
        {"not found", get(NotFound, {0, 0}), false, 404, {}},
        {"server error", get(ServerError, {0, 0}), false, 500, {}},
        {"connection closed mid-answer", get(Closing, {0, 0}), false, kAny, {}},
        {"trickled past the deadline", get(Trickling, {300, 0}), false, 200,
         QStringLiteral("Весы не ответили за 300 мс.")},
        {"endless past the cap", get(Endless, {0, 64 * 1024}), false, 200,
         QStringLiteral("Ответ весов длиннее 65536 байт.")},
        {"announced past the cap", get(Healthy, {0, 8}), false, 200,
         QStringLiteral("Ответ весов длиннее 8 байт.")},
        {"redirect, not followed", get(Redirecting, {0, 0}), false, 302,
         QStringLiteral("HTTP 302")},
        {"nobody listening",
         [&dead](DeviceClient& client, DeviceClient::Done done) {
             client.get(DeviceClient::url(dead, QStringLiteral("get_deviceStatus")), QByteArray(),
                        {0, 0}, std::move(done));
         },
         false,
         0,
         {}},
        {"delete",
         [&](DeviceClient& client, DeviceClient::Done done) {
             client.deleteResource(url(simulator, Healthy, "clear_packTable"), std::move(done));
         },
         true,
         200,
         {}},
        {"upload", post(Healthy), true, 200, {}},
        {"upload refused", post(ServerError), false, 500, {}},
        {"download to a file", toFile(Healthy, file("status.json")), true, 200, {}},
        {"download refused", toFile(NotFound, file("missing.json")), false, 404, {}},
        {"download endless past its bound", toFile(Endless, file("endless.json"), {0, 64 * 1024}),
         false, 200, QStringLiteral("Ответ весов длиннее 65536 байт.")},
        {"download trickled below its pace",
         toFile(Trickling, file("trickled.json"), {0, 0, 300, 64}), false, 200,
         QStringLiteral("Весы передали меньше 64 байт за 300 мс.")},
        {"download into a missing folder",
         toFile(Healthy, file("nowhere/status.json")),
         false,
         0,
         {},
         true},
    };

    // One client carries every case at once, so their connections and callbacks interleave.
    DeviceClient client;
    std::vector<Heard> heard(std::size(cases));
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        // Every request goes out before any event is processed; replies arrive only while
        // waitForAll spins the loop.
        cases[index].send(client, recordInto(heard[index]));
    }
    EXPECT_TRUE(waitForAll(heard));

    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& item = cases[index];
        const DeviceClient::Reply& reply = heard[index].reply;
        SCOPED_TRACE(item.title);
        // Exactly one `done` per request, whatever its ending.
        EXPECT_EQ(heard[index].calls, 1);
        EXPECT_EQ(reply.ok, item.ok) << reply.error.toStdString();
        if (item.status != kAny) {
            EXPECT_EQ(reply.status, item.status);
        }
        if (!item.error.isEmpty()) {
            EXPECT_EQ(reply.error, item.error);
        }
        // An error text is present exactly when the request failed, even where the table leaves
        // its wording open.
        EXPECT_EQ(reply.error.isEmpty(), item.ok) << reply.error.toStdString();
        EXPECT_EQ(reply.localFailure, item.localFailure);
        EXPECT_FALSE(reply.cancelled);
        // A bound that was passed keeps nothing of the body.
        if (!item.error.isEmpty()) {
            // The cases with a fixed error are the tripped bounds plus the redirect; none of them
            // may hand back a body.
            EXPECT_TRUE(reply.body.isEmpty());
        }
    }
    // Every request has left the client's count once its `done` ran.
    EXPECT_EQ(client.inFlight(), 0);

    // Case 0 is the plain healthy status answer. Its body also serves as the expected contents of
    // the healthy download below.
    EXPECT_TRUE(heard[0].reply.body.contains(R"("code")")) << heard[0].reply.body.toStdString();
    // A download is in its file, not in the reply; a failed one leaves no file.
    QFile downloaded(file("status.json"));
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.readAll(), heard[0].reply.body);
    EXPECT_FALSE(QFile::exists(file("missing.json")));
    // The upload arrived whole, and the redirect's target was never asked.
    // The requests run side by side, so they are logged in any order.
    QList<QJsonObject> uploads;
    // Only the healthy unit's log is searched, filtered by path, because concurrent requests are
    // logged in no fixed order.
    for (const QJsonObject& request : simulator.requests(Healthy)) {
        if (request[QStringLiteral("path")].toString() == QStringLiteral("/set_packTable")) {
            uploads.append(request);
        }
    }
    ASSERT_EQ(uploads.size(), 1);
    // The size the simulator logged must equal the bytes handed to postFile.
    EXPECT_EQ(uploads.first()[QStringLiteral("size")].toInt(), upload.size());
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// abortAll() ends what is in flight at once, each `done` once with `cancelled`; a request a
// `done` sends meanwhile is not among them and ends on its own.
TEST_F(DeviceClientTest, AbortAllEndsEveryRequestInFlightAtOnce)
{
    // Unit 1 hangs, so the six requests sent to it stay open until aborted. Unit 0 answers
    // normally, for the request sent from inside a `done`.
    ScalesSimulator simulator(2, {"--code", "5", "--unit-fault", "1:hang"});
    ASSERT_TRUE(simulator.isRunning());
    const QString hanging = url(simulator, 1, "get_deviceStatus");
    const QString download = file("report.json");

    DeviceClient client;
    std::vector<Heard> heard(6);
    Heard sentMeanwhile;
    bool sent = false;
    // The first `done` sends one new request; the sent flag stops a repeated call from sending
    // again. The new request is made during abortAll(), so it must survive the abort.
    client.get(hanging, QByteArray(), {0, 0}, [&](const DeviceClient::Reply& reply) {
        recordInto(heard[0])(reply);
        if (!sent) {
            sent = true;
            client.get(url(simulator, 0, "get_deviceStatus"), QByteArray(), {0, 0},
                       recordInto(sentMeanwhile));
        }
    });
    client.get(hanging, QByteArray(), {4000, 64 * 1024}, recordInto(heard[1]));
    client.get(hanging, QByteArray(), {0, 0}, recordInto(heard[2]));
    client.getToFile(hanging, "application/json", download, recordInto(heard[3]));
    client.deleteResource(url(simulator, 1, "clear_packTable"), recordInto(heard[4]));
    client.postFile(url(simulator, 1, "set_packTable"), QStringLiteral("upload"),
                    QStringLiteral("goods.json"), QStringLiteral("application/json"), "[]",
                    recordInto(heard[5]));
    // All six are counted before any event runs.
    ASSERT_EQ(client.inFlight(), 6);
    // All of them reached the unit and wait there.
    ASSERT_TRUE(simulator.waitForUnitRequests(1, 6));

    // Every request has already reached unit 1, so the abort cuts live connections rather than
    // requests still being set up.
    client.abortAll();

    // Before any event is processed: ended at once.
    for (std::size_t index = 0; index < heard.size(); ++index) {
        SCOPED_TRACE(index);
        // Checked with no event processed since abortAll(), so these callbacks must have run
        // inside it.
        EXPECT_EQ(heard[index].calls, 1);
        EXPECT_TRUE(heard[index].reply.cancelled);
        EXPECT_FALSE(heard[index].reply.ok);
        EXPECT_FALSE(heard[index].reply.localFailure);
    }
    // The cancelled download leaves no file.
    EXPECT_FALSE(QFile::exists(download));
    // The one request left is the one sent from the first `done` during the abort.
    EXPECT_EQ(client.inFlight(), 1);

    // Unit 0 is healthy, so the survivor ends on its own with a normal reply.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentMeanwhile.calls > 0; }, kReplyWaitMs));
    QTest::qWait(100);
    EXPECT_EQ(sentMeanwhile.calls, 1);
    EXPECT_TRUE(sentMeanwhile.reply.ok) << sentMeanwhile.reply.error.toStdString();
    EXPECT_FALSE(sentMeanwhile.reply.cancelled);
    // The extra 100 ms gave any late second call of the aborted callbacks a chance to show; none
    // may appear.
    for (std::size_t index = 0; index < heard.size(); ++index) {
        EXPECT_EQ(heard[index].calls, 1) << index;
    }
    EXPECT_EQ(client.inFlight(), 0);
}

// A client that goes away with requests in flight ends them without a word, and leaves no
// partial download behind.
TEST_F(DeviceClientTest, DestroyingTheClientCallsNoDone)
{
    // Unit 0 trickles its answer every 200 ms and unit 1 hangs, so all five requests are still
    // open when the client goes away.
    ScalesSimulator simulator(2, {"--code", "5", "--unit-fault", "1:hang", "--unit-fault",
                                  "0:trickle", "--trickle-ms", "200"});
    ASSERT_TRUE(simulator.isRunning());
    const QString download = file("report.json");
    std::vector<Heard> heard(5);
    auto client = std::make_unique<DeviceClient>();
    // The plain get, the delete and the upload go to the hanging unit; the bounded get and the
    // download go to the trickling one.
    client->get(url(simulator, 1, "get_deviceStatus"), QByteArray(), {0, 0}, recordInto(heard[0]));
    client->get(url(simulator, 0, "get_deviceStatus"), QByteArray(), {4000, 64 * 1024},
                recordInto(heard[1]));
    client->getToFile(url(simulator, 0, "get_deviceStatus"), "application/json", download,
                      recordInto(heard[2]));
    client->deleteResource(url(simulator, 1, "clear_packTable"), recordInto(heard[3]));
    client->postFile(url(simulator, 1, "set_packTable"), QStringLiteral("upload"),
                     QStringLiteral("goods.json"), QStringLiteral("application/json"), "[]",
                     recordInto(heard[4]));
    // All five requests reached the simulator, so destruction must end open connections.
    ASSERT_TRUE(simulator.waitForRequests(5));
    // The trickled download has begun to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile(download).size() > 0; }, kReplyWaitMs));

    // The download file already holds bytes here, so its absence afterwards shows that destruction
    // removed it; no `done` may run.
    client.reset();
    // 300 ms exceeds the trickle interval, so a late callback or a further write would have had
    // time to show.
    QTest::qWait(300);

    for (std::size_t index = 0; index < heard.size(); ++index) {
        EXPECT_EQ(heard[index].calls, 0) << index;
    }
    EXPECT_FALSE(QFile::exists(download));
}

} // namespace
