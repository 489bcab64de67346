#include "scales/StatusRefresh.h"
#include "QuietProgress.h"
#include "ScalesSimulator.h"
#include "TempDatabase.h"
#include "device/DeviceClient.h"
#include "device/UnitRunner.h"
#include "scales/ScalesList.h"
#include "scales/StatusCheck.h"

#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

class StatusRefreshTest : public ::testing::Test {
protected:
    void addRow(const QString& connection, const QString& code)
    {
        m_db.exec(
            QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, scalesCode) "
                           "VALUES (1, 0, '%1', 'x', '%2')")
                .arg(connection, code));
    }

    TempDatabase m_db;
    ScalesList m_scales{m_db.connection()};
    QuietProgress m_progress;
};

// Every unit is marked by its own answer, whether it speaks the protocol, fails, points
// elsewhere, or holds the console by the pace or the size of its answer.
TEST_F(StatusRefreshTest, EveryUnitIsMarkedByItsAnswerAndNoOtherHostIsAsked)
{
    ScalesSimulator elsewhere({"--code", "99"});
    ASSERT_TRUE(elsewhere.isRunning());
    const QString target = elsewhere.url(QString()).toString();
    // Valid status bodies padded to a given size with a filler member.
    const auto padded = [](qsizetype size) {
        const QString opening = QStringLiteral(R"({"code": "5", "filler": ")");
        return opening + QString(size - opening.size() - 2, QLatin1Char('x')) +
               QStringLiteral(R"("})");
    };
    struct UnitCase {
        const char* title;
        QStringList simulatorArguments;
        const char* isOnline;
        const char* scalesCode; // stored before: "77"
    };
    const UnitCase cases[] = {
        {"code as string", {"--code", "A17"}, "В сети", "A17"},
        {"code as number", {"--code", "18", "--code-as-number"}, "В сети", "18"},
        {"code zero", {"--fault", "code-zero"}, "В сети", "-"},
        {"member before code", {"--status-body", R"({"name": "x", "code": 123})"}, "В сети", "123"},
        {"no code member", {"--fault", "no-code"}, "В сети", ""},
        {"status 404", {"--fault", "404"}, "Не в сети", "77"},
        {"status 500", {"--fault", "500"}, "Не в сети", "77"},
        {"not JSON", {"--fault", "not-json"}, "Не в сети", "77"},
        {"an array", {"--fault", "array"}, "Не в сети", "77"},
        {"truncated object", {"--fault", "truncated"}, "Не в сети", "77"},
        {"connection closed", {"--fault", "close"}, "Не в сети", "77"},
        {"redirect 302", {"--fault", "redirect", "--redirect-to", target}, "Не в сети", "77"},
        {"redirect 307", {"--fault", "redirect307", "--redirect-to", target}, "Не в сети", "77"},
        // Valid, but complete only after about eight seconds.
        {"trickled body",
         {"--status-body", R"({"code":"5"})", "--fault", "trickle", "--trickle-ms", "700"},
         "Не в сети",
         "77"},
        {"body over the cap", {"--status-body", padded(100 * 1024)}, "Не в сети", "77"},
        {"body at the cap", {"--status-body", padded(64 * 1024)}, "В сети", "5"},
    };
    std::vector<std::unique_ptr<ScalesSimulator>> units;
    for (const UnitCase& item : cases) {
        units.push_back(std::make_unique<ScalesSimulator>(item.simulatorArguments));
        ASSERT_TRUE(units.back()->isRunning()) << item.title;
        addRow(units.back()->connection(), QStringLiteral("77"));
    }
    addRow(ScalesSimulator::deadConnection(), QStringLiteral("77"));
    ASSERT_TRUE(m_scales.refresh());

    StatusRefresh::RefreshAll(m_scales, m_progress);

    m_scales.refresh();
    for (size_t index = 0; index < std::size(cases); ++index) {
        const UnitCase& item = cases[index];
        SCOPED_TRACE(item.title);
        const int row = static_cast<int>(index);
        EXPECT_EQ(m_scales.text(row, QStringLiteral("isOnline")), QString::fromUtf8(item.isOnline));
        EXPECT_EQ(m_scales.text(row, QStringLiteral("scalesCode")),
                  QString::fromUtf8(item.scalesCode));
        // A connection closed before any byte of the answer is one the HTTP client itself
        // opens again, a bounded number of times; every other unit is asked once.
        const qsizetype asked = units[index]->requests().size();
        EXPECT_GE(asked, 1);
        EXPECT_LE(asked, item.simulatorArguments.contains(QStringLiteral("close")) ? 3 : 1);
    }
    const int deadRow = static_cast<int>(std::size(cases));
    EXPECT_EQ(m_scales.text(deadRow, QStringLiteral("isOnline")), QStringLiteral("Не в сети"));
    EXPECT_EQ(m_scales.text(deadRow, QStringLiteral("scalesCode")), QStringLiteral("77"));
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// The online dot says more than its colour: each unit's tooltip gives the reason of its last
// failure, and the refresh's line names every unit that did not answer.
TEST_F(StatusRefreshTest, EachUnitKeepsTheReasonOfItsOutcome)
{
    struct UnitCase {
        const char* name;
        QStringList simulatorArguments; // none: nobody listens at the address
        const char* storedCode;
        const char* tooltip;
    };
    const UnitCase cases[] = {
        {"Линия 1", {"--code", "5"}, "5", "В сети"},
        {"Линия 2", {"--fault", "hang"}, "5", "Не в сети: нет ответа за 2 с"},
        {"Линия 3", {"--fault", "404"}, "5", "Не в сети: HTTP 404"},
        {"Линия 4", {"--code", "6"}, "5", "В сети; код весов изменился: был 5, стал 6"},
        {"Линия 5", {}, "5", "Не в сети: нет связи (соединение отклонено)"},
    };
    std::vector<std::unique_ptr<ScalesSimulator>> units;
    for (const UnitCase& item : cases) {
        QString connection = ScalesSimulator::deadConnection();
        if (!item.simulatorArguments.isEmpty()) {
            units.push_back(std::make_unique<ScalesSimulator>(item.simulatorArguments));
            ASSERT_TRUE(units.back()->isRunning()) << item.name;
            connection = units.back()->connection();
        }
        m_db.exec(
            QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, "
                           "scalesCode) VALUES (1, 0, '%1', '%2', '%3')")
                .arg(connection, QString::fromUtf8(item.name), QString::fromUtf8(item.storedCode)));
    }
    ASSERT_TRUE(m_scales.refresh());

    StatusRefresh::RefreshAll(m_scales, m_progress);
    // The reasons live in memory: reading the list again keeps them.
    ASSERT_TRUE(m_scales.refresh());

    for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
        SCOPED_TRACE(cases[row].name);
        EXPECT_EQ(m_scales.data(m_scales.index(row, ScalesList::IsOnlineColumn), Qt::ToolTipRole)
                      .toString(),
                  QString::fromUtf8(cases[row].tooltip));
    }
    const ScalesList::Tally tally = m_scales.tally();
    EXPECT_EQ(tally.line(QStringLiteral("%1 из %2").arg(tally.answered()).arg(tally.units)),
              QStringLiteral("2 из 5; «Линия 2»: нет ответа за 2 с; «Линия 3»: HTTP 404; "
                             "«Линия 5»: нет связи (соединение отклонено)"));
}

// An answer that never ends is read up to the cap and no further: the request ends because
// the body held passed StatusCheck::kMaxBodyBytes, long before its deadline would end it.
TEST_F(StatusRefreshTest, EndlessStatusBodyIsCutOffAtTheCap)
{
    ScalesSimulator unit({"--code", "5", "--fault", "endless"});
    ASSERT_TRUE(unit.isRunning());
    addRow(unit.connection(), QStringLiteral("77"));
    m_scales.refresh();

    StatusRefresh::RefreshAll(m_scales, m_progress);

    EXPECT_EQ(m_scales.text(0, QStringLiteral("isOnline")), QStringLiteral("Не в сети"));
    EXPECT_EQ(m_scales.text(0, QStringLiteral("scalesCode")), QStringLiteral("77"));
    EXPECT_EQ(unit.requests().size(), 1);

    // The same request as the refresh sends, for the reason it ended.
    DeviceClient client;
    std::optional<StatusCheck::Answer> answer;
    RequestDeviceStatus(client, unit.connection(),
                        [&answer](const StatusCheck::Answer& heard) { answer = heard; });
    ASSERT_TRUE(QTest::qWaitFor([&answer] { return answer.has_value(); }, 10000));
    EXPECT_FALSE(answer->ok());
    EXPECT_EQ(answer->error,
              QStringLiteral("Ответ весов длиннее %1 байт.").arg(StatusCheck::kMaxBodyBytes));
    EXPECT_EQ(unit.requests().size(), 2);
    EXPECT_TRUE(unit.stop());
}

TEST_F(StatusRefreshTest, RowsSharingAConnectionAreBothAsked)
{
    ScalesSimulator unit({"--code", "5"});
    addRow(unit.connection(), QString());
    addRow(unit.connection(), QString());
    m_scales.refresh();
    StatusRefresh::RefreshAll(m_scales, m_progress);
    EXPECT_EQ(unit.requests().size(), 2);
    EXPECT_EQ(m_scales.rowOfConnection(unit.connection()), 0);
    EXPECT_EQ(
        m_db.scalar(QStringLiteral(
                        "SELECT COUNT(*) FROM scales WHERE scalesCode='5' AND isOnline='В сети'"))
            .toInt(),
        2);
}

// A unit that takes the request and never answers is given up after the silence time-out and
// marked offline with its code kept, while the events of the window keep being handled.
TEST_F(StatusRefreshTest, HangingUnitTimesOutWhileTheWindowKeepsItsEvents)
{
    ScalesSimulator unit({"--fault", "hang"});
    ASSERT_TRUE(unit.isRunning());
    addRow(unit.connection(), QStringLiteral("9"));
    m_scales.refresh();

    // An event handled while the request waits at the unit.
    bool handledWhileWaiting = false;
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!unit.requests().isEmpty()) {
            handledWhileWaiting = true;
            ticker.stop();
        }
    });
    ticker.start();
    StatusRefresh::RefreshAll(m_scales, m_progress);
    ticker.stop();

    EXPECT_TRUE(handledWhileWaiting);
    EXPECT_EQ(m_scales.text(0, QStringLiteral("isOnline")), QStringLiteral("Не в сети"));
    EXPECT_EQ(m_scales.text(0, QStringLiteral("scalesCode")), QStringLiteral("9"));
    // The unit took the request: it was its silence that ended it, not a refused connection.
    EXPECT_EQ(unit.requests().size(), 1);
}

// Status requests are tiny, so a refresh waits for all its units at once and units that hang
// cost one time-out together: when the first unit is given up, every unit has its request.
// Other commands keep the runner's common bound.
TEST_F(StatusRefreshTest, EveryUnitIsAskedBeforeTheFirstIsGivenUp)
{
    constexpr int kUnits = UnitRunner::kMaxInFlight + 8;
    ScalesSimulator simulator(kUnits, {"--fault", "hang"});
    ASSERT_TRUE(simulator.isRunning());
    ASSERT_EQ(simulator.unitCount(), kUnits);
    for (int unit = 0; unit < kUnits; ++unit) {
        addRow(simulator.connection(unit), QStringLiteral("9"));
    }
    m_scales.refresh();

    qsizetype askedAtFirstAnswer = -1;
    StatusRefresh::RefreshAll(m_scales, m_progress, [&](int done, int) {
        if (done == 1) {
            askedAtFirstAnswer = simulator.requests().size();
        }
    });

    EXPECT_EQ(askedAtFirstAnswer, kUnits);
    EXPECT_EQ(simulator.requests().size(), kUnits);
}

} // namespace
