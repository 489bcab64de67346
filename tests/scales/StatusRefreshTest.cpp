#include "scales/StatusRefresh.h"
#include "QuietProgress.h"
#include "ScalesSimulator.h"
#include "TempDatabase.h"
#include "scales/ScalesList.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

#include <memory>
#include <string_view>

#include <sys/resource.h>

namespace {

// A loopback port on which nothing listens.
QString deadConnection()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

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

TEST_F(StatusRefreshTest, EveryUnitIsMarkedByItsAnswer)
{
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
    };
    std::vector<std::unique_ptr<ScalesSimulator>> units;
    for (const UnitCase& item : cases) {
        units.push_back(std::make_unique<ScalesSimulator>(item.simulatorArguments));
        ASSERT_TRUE(units.back()->isRunning()) << item.title;
        addRow(units.back()->connection(), QStringLiteral("77"));
    }
    addRow(deadConnection(), QStringLiteral("77"));
    ASSERT_TRUE(m_scales.refresh());

    StatusRefresh::RefreshAll(m_scales, m_progress);

    m_scales.refresh();
    for (size_t index = 0; index < std::size(cases); ++index) {
        const int row = static_cast<int>(index);
        EXPECT_EQ(m_scales.text(row, QStringLiteral("isOnline")),
                  QString::fromUtf8(cases[index].isOnline))
            << cases[index].title;
        EXPECT_EQ(m_scales.text(row, QStringLiteral("scalesCode")),
                  QString::fromUtf8(cases[index].scalesCode))
            << cases[index].title;
        // Qt sends a GET once more when a connection closes before any answer.
        const qsizetype asked = units[index]->requests().size();
        EXPECT_TRUE(asked == 1 ||
                    (asked == 2 && std::string_view(cases[index].title) == "connection closed"))
            << cases[index].title << ": " << asked;
    }
    EXPECT_EQ(m_scales.text(static_cast<int>(std::size(cases)), QStringLiteral("isOnline")),
              QStringLiteral("Не в сети"));
}

// Units that point elsewhere, or whose answer holds the console by its pace or its size.
TEST_F(StatusRefreshTest, HostileUnitsAreOfflineAndReachNoOtherHost)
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
    ASSERT_TRUE(m_scales.refresh());

    StatusRefresh::RefreshAll(m_scales, m_progress);

    m_scales.refresh();
    for (size_t index = 0; index < std::size(cases); ++index) {
        const int row = static_cast<int>(index);
        EXPECT_EQ(m_scales.text(row, QStringLiteral("isOnline")),
                  QString::fromUtf8(cases[index].isOnline))
            << cases[index].title;
        EXPECT_EQ(m_scales.text(row, QStringLiteral("scalesCode")),
                  QString::fromUtf8(cases[index].scalesCode))
            << cases[index].title;
        // Qt sends a GET once more when a connection closes before any answer.
        const qsizetype asked = units[index]->requests().size();
        EXPECT_TRUE(asked == 1 ||
                    (asked == 2 && std::string_view(cases[index].title) == "connection closed"))
            << cases[index].title << ": " << asked;
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

// The console's peak resident memory, in kilobytes.
long peakMemoryKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(StatusRefreshTest, EndlessStatusBodyIsCutOffAtTheCap)
{
    ScalesSimulator unit({"--code", "5", "--fault", "endless"});
    ASSERT_TRUE(unit.isRunning());
    addRow(unit.connection(), QStringLiteral("77"));
    m_scales.refresh();
    const long before = peakMemoryKb();

    StatusRefresh::RefreshAll(m_scales, m_progress);

    EXPECT_EQ(m_scales.text(0, QStringLiteral("isOnline")), QStringLiteral("Не в сети"));
    EXPECT_EQ(m_scales.text(0, QStringLiteral("scalesCode")), QStringLiteral("77"));
    EXPECT_EQ(unit.requests().size(), 1);
    // Read up to the cap, not for as long as the unit sends.
    EXPECT_LT(peakMemoryKb() - before, 32 * 1024);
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

TEST_F(StatusRefreshTest, HangingUnitTimesOutWhileTheWindowKeepsItsEvents)
{
    ScalesSimulator unit({"--fault", "hang"});
    addRow(unit.connection(), QStringLiteral("9"));
    m_scales.refresh();

    // The longest pause between two turns of the event loop while the request waits.
    QElapsedTimer sinceLastTurn;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceLastTurn.restart()); });
    QElapsedTimer elapsed;
    elapsed.start();
    sinceLastTurn.start();
    ticker.start();
    StatusRefresh::RefreshAll(m_scales, m_progress);
    ticker.stop();

    EXPECT_EQ(m_scales.text(0, QStringLiteral("isOnline")), QStringLiteral("Не в сети"));
    EXPECT_EQ(m_scales.text(0, QStringLiteral("scalesCode")), QStringLiteral("9"));
    EXPECT_GE(elapsed.elapsed(), 1900); // the 2000 ms time-out, not a refusal
    EXPECT_LT(elapsed.elapsed(), 10000);
    EXPECT_LE(longestGap, 250);
}

} // namespace
