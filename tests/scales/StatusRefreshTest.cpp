#include "ScalesSimulator.h"
#include "TempDatabase.h"
#include "scales/ScalesList.h"
#include "scales/StatusRefresh.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

#include <memory>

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
        m_db.exec(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, scalesCode) "
                                 "VALUES (1, 0, '%1', 'x', '%2')")
                      .arg(connection, code));
    }

    TempDatabase m_db;
    ScalesList m_scales{m_db.connection()};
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

    StatusRefresh::RefreshAll(m_scales);

    m_scales.refresh();
    for (size_t index = 0; index < std::size(cases); ++index) {
        const int row = static_cast<int>(index);
        EXPECT_EQ(m_scales.text(row, QStringLiteral("isOnline")), QString::fromUtf8(cases[index].isOnline))
            << cases[index].title;
        EXPECT_EQ(m_scales.text(row, QStringLiteral("scalesCode")), QString::fromUtf8(cases[index].scalesCode))
            << cases[index].title;
        EXPECT_EQ(units[index]->requests().size(), 1) << cases[index].title;
    }
    EXPECT_EQ(m_scales.text(static_cast<int>(std::size(cases)), QStringLiteral("isOnline")),
              QStringLiteral("Не в сети"));
}

TEST_F(StatusRefreshTest, RowsSharingAConnectionAreBothAsked)
{
    ScalesSimulator unit({"--code", "5"});
    addRow(unit.connection(), QString());
    addRow(unit.connection(), QString());
    m_scales.refresh();
    StatusRefresh::RefreshAll(m_scales);
    EXPECT_EQ(unit.requests().size(), 2);
    EXPECT_EQ(m_scales.rowOfConnection(unit.connection()), 0);
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM scales WHERE scalesCode='5' AND isOnline='В сети'")).toInt(), 2);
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
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceLastTurn.restart());
    });
    QElapsedTimer elapsed;
    elapsed.start();
    sinceLastTurn.start();
    ticker.start();
    StatusRefresh::RefreshAll(m_scales);
    ticker.stop();

    EXPECT_EQ(m_scales.text(0, QStringLiteral("isOnline")), QStringLiteral("Не в сети"));
    EXPECT_EQ(m_scales.text(0, QStringLiteral("scalesCode")), QStringLiteral("9"));
    EXPECT_GE(elapsed.elapsed(), 1900);  // the 2000 ms time-out, not a refusal
    EXPECT_LT(elapsed.elapsed(), 10000);
    EXPECT_LE(longestGap, 250);
}

} // namespace
