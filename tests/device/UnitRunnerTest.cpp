#include "device/UnitRunner.h"

#include "QuietProgress.h"
#include "ScalesSimulator.h"
#include "device/DeviceClient.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kUnits = 40;

// Every unit of one simulator process asked for its status through one runner, as the
// commands that run the units do. The test counts the works in flight itself: a work is in
// flight from its start to its reply.
class UnitRunnerTest : public ::testing::Test {
protected:
    void TearDown() override { UnitRunner::setMaxInFlight(UnitRunner::kMaxInFlight); }

    struct Run {
        bool completed = false;
        std::vector<int> started; // unit indices, in start order
        std::vector<DeviceClient::Reply> replies;
        std::vector<int> finishedCounts; // `done` of every onFinished call
        int peakInFlight = 0;
        int peakClientInFlight = 0;
    };

    Run runAll(const ScalesSimulator& simulator)
    {
        Run run;
        run.replies.resize(simulator.unitCount());
        int inFlight = 0;
        std::vector<UnitRunner::Work> works;
        for (int unit = 0; unit < simulator.unitCount(); ++unit) {
            works.push_back([&, unit](const UnitRunner::Finished& finished) {
                run.started.push_back(unit);
                run.peakInFlight = std::max(run.peakInFlight, ++inFlight);
                m_client.get(DeviceClient::url(simulator.connection(unit),
                                               QStringLiteral("get_deviceStatus")),
                             QByteArray(), DeviceClient::Limits{0, 0},
                             [&, unit, finished](const DeviceClient::Reply& reply) {
                                 --inFlight;
                                 run.replies[unit] = reply;
                                 finished();
                             });
                run.peakClientInFlight = std::max(run.peakClientInFlight, m_client.inFlight());
            });
        }
        UnitRunner runner(m_client, m_progress);
        run.completed = runner.run(works, [&](int done, int total) {
            EXPECT_EQ(total, simulator.unitCount());
            run.finishedCounts.push_back(done);
        });
        return run;
    }

    static std::vector<int> upTo(int count)
    {
        std::vector<int> numbers(count);
        for (int index = 0; index < count; ++index) {
            numbers[index] = index;
        }
        return numbers;
    }

    DeviceClient m_client;
    QuietProgress m_progress;
};

TEST_F(UnitRunnerTest, AtMostTheBoundInFlightAndEveryUnitFinishes)
{
    // The answers wait a little, so that the first works are still out when the bound is met.
    ScalesSimulator simulator(kUnits, {"--code", "100", "--latency-ms", "100"});
    ASSERT_TRUE(simulator.isRunning());
    ASSERT_EQ(simulator.unitCount(), kUnits);

    const Run run = runAll(simulator);

    EXPECT_TRUE(run.completed);
    // Side by side up to the bound, never beyond it.
    EXPECT_EQ(run.peakInFlight, UnitRunner::kMaxInFlight);
    EXPECT_EQ(run.peakClientInFlight, UnitRunner::kMaxInFlight);
    EXPECT_EQ(run.started, upTo(kUnits));
    std::vector<int> counts(kUnits);
    for (int index = 0; index < kUnits; ++index) {
        counts[index] = index + 1;
    }
    EXPECT_EQ(run.finishedCounts, counts);
    for (int unit = 0; unit < kUnits; ++unit) {
        SCOPED_TRACE(unit);
        EXPECT_TRUE(run.replies[unit].ok) << run.replies[unit].error.toStdString();
        EXPECT_EQ(simulator.requests(unit).size(), 1);
    }
    EXPECT_EQ(m_client.inFlight(), 0);
}

TEST_F(UnitRunnerTest, ABoundOfOneAsksTheUnitsOneAfterAnother)
{
    ScalesSimulator simulator(kUnits, {"--code", "100", "--latency-ms", "5"});
    ASSERT_TRUE(simulator.isRunning());
    UnitRunner::setMaxInFlight(1);

    const Run run = runAll(simulator);

    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.peakInFlight, 1);
    EXPECT_EQ(run.peakClientInFlight, 1);
    EXPECT_EQ(run.started, upTo(kUnits));
    EXPECT_EQ(int(run.finishedCounts.size()), kUnits);
    // One after another, the units' requests arrive in unit order.
    const QList<QJsonObject> requests = simulator.requests();
    ASSERT_EQ(requests.size(), kUnits);
    for (int unit = 0; unit < kUnits; ++unit) {
        SCOPED_TRACE(unit);
        EXPECT_TRUE(run.replies[unit].ok) << run.replies[unit].error.toStdString();
        EXPECT_EQ(requests[unit][QStringLiteral("port")].toInt(), simulator.port(unit));
    }

    // The bound comes back for the next run.
    UnitRunner::setMaxInFlight(UnitRunner::kMaxInFlight);
    EXPECT_EQ(runAll(simulator).peakInFlight, UnitRunner::kMaxInFlight);
}

// A stop while the units hang: the works not started never start, those in flight end at
// once as cancelled, and the run says it was stopped.
TEST_F(UnitRunnerTest, AStoppedRunStartsNothingMoreAndCancelsWhatIsInFlight)
{
    ScalesSimulator simulator(kUnits, {"--code", "100", "--fault", "hang"});
    ASSERT_TRUE(simulator.isRunning());
    // Once the runner waits for the replies.
    QTimer::singleShot(0, [this] { m_progress.cancelled = true; });

    const Run run = runAll(simulator);

    EXPECT_FALSE(run.completed);
    EXPECT_EQ(run.started, upTo(UnitRunner::kMaxInFlight));
    EXPECT_EQ(int(run.finishedCounts.size()), UnitRunner::kMaxInFlight);
    for (int unit = 0; unit < UnitRunner::kMaxInFlight; ++unit) {
        SCOPED_TRACE(unit);
        EXPECT_TRUE(run.replies[unit].cancelled);
        EXPECT_FALSE(run.replies[unit].ok);
    }
    EXPECT_EQ(m_client.inFlight(), 0);
}

// A work that reports its end twice (a reply and a later stop, say) counts once.
TEST_F(UnitRunnerTest, AWorkEndsOnceHoweverOftenItSaysSo)
{
    std::vector<int> finishedCounts;
    std::vector<UnitRunner::Work> works(3, [](const UnitRunner::Finished& finished) {
        finished();
        finished();
    });
    UnitRunner runner(m_client, m_progress);
    EXPECT_TRUE(runner.run(works, [&](int done, int) { finishedCounts.push_back(done); }));
    EXPECT_EQ(finishedCounts, (std::vector<int>{1, 2, 3}));
}

} // namespace
