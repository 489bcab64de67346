// The network search end to end through real interfaces: three network namespaces joined by
// veth pairs, scales unit simulators in two of them, and the real window searching from the
// third. The outer test builds the namespaces (it needs root) and runs this same program
// inside the searching namespace, where the inner test presses "Найти".
#include "MainFormFixture.h"
#include "app/sheets/ScalesSheet.h"
#include "storage/Log.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QToolButton>

#include <unistd.h>

namespace {

// Set only in the child run. Each test checks it to decide whether it is the outer or the inner
// half.
const char* kInnerVariable = "KVARNEL_DISCOVERY_INNER";

// Merging the channels puts error text into output, which callers pass on as the reason. Success
// needs the process to finish within 15 s, exit normally and return code 0; output is read even on
// failure.
bool run(const QStringList& command, QString* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    const bool finished = process.waitForFinished(15000);
    if (output) {
        *output = QString::fromLocal8Bit(process.readAll());
    }
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Namespaces and links named after this process, removed again at the end.
class TestNetwork {
public:
    // A per-process suffix of at most five digits keeps the names of concurrent runs apart, and
    // interface names stay well under the kernel's 15-character limit.
    TestNetwork() : m_suffix(QString::number(::getpid() % 100000)) {}

    // Simulators run inside the namespaces, so they are stopped first: terminate, then kill after
    // 3 s. Only then are the namespaces deleted.
    ~TestNetwork()
    {
        for (QProcess* unit : m_units) {
            unit->terminate();
            if (!unit->waitForFinished(3000)) {
                unit->kill();
                unit->waitForFinished(3000);
            }
            delete unit;
        }
        for (const QString& space : m_namespaces) {
            run({"ip", "netns", "del", space});
        }
    }

    QString name(const char* stem) const { return QString::fromLatin1(stem) + m_suffix; }

    bool addNamespace(const QString& space, QString* why)
    {
        // A namespace is recorded only once it exists, so the destructor deletes only what was
        // created. Its loopback starts down and is raised here.
        if (!run({"ip", "netns", "add", space}, why)) {
            return false;
        }
        m_namespaces << space;
        return run({"ip", "-n", space, "link", "set", "lo", "up"}, why);
    }

    // A veth pair between two namespaces with an address at each end.
    bool link(const QString& left, const QString& leftAddress, const QString& right,
              const QString& rightAddress, const QString& stem, QString* why)
    {
        const QString leftEnd = stem + QStringLiteral("a");
        const QString rightEnd = stem + QStringLiteral("b");
        // The chain stops at the first failing command, leaving that command's output in why. "brd
        // +" gives each end the broadcast of its own subnet.
        return run({"ip", "link", "add", leftEnd, "netns", left, "type", "veth", "peer", "name", rightEnd,
                    "netns", right}, why) &&
               run({"ip", "-n", left, "addr", "add", leftAddress, "brd", "+", "dev", leftEnd}, why) &&
               run({"ip", "-n", right, "addr", "add", rightAddress, "brd", "+", "dev", rightEnd}, why) &&
               run({"ip", "-n", left, "link", "set", leftEnd, "up"}, why) &&
               run({"ip", "-n", right, "link", "set", rightEnd, "up"}, why);
    }

    bool startUnit(const QString& space, const QString& address, const QString& port, const QString& code)
    {
        auto* unit = new QProcess;
        // Recorded before starting, so the destructor reaps it even if the start fails.
        m_units << unit;
        unit->start(QStringLiteral("ip"), {"netns", "exec", space, QStringLiteral(KVARNEL_SCALES_SIM),
                                           "--address", address, "--port", port, "--code", code});
        // Ready means the simulator's first line, written within 5 s, begins with "listening".
        return unit->waitForReadyRead(5000) && unit->readLine().startsWith("listening");
    }

private:
    QString m_suffix;
    QStringList m_namespaces;
    QList<QProcess*> m_units;
};

TEST(NamespaceDiscovery, FindsUnitsAcrossVethLinksIncludingANonOctetNetmask)
{
    // Failing to create the first namespace skips the test as an unsupported host. Every later
    // setup step is a hard failure.
    if (qEnvironmentVariableIsSet(kInnerVariable)) {
        GTEST_SKIP() << "inner run";
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to create network namespaces";
    }
    TestNetwork network;
    const QString searching = network.name("kvs");
    const QString first = network.name("kvu");
    const QString second = network.name("kvw");
    QString why;
    if (!network.addNamespace(searching, &why)) {
        GTEST_SKIP() << "cannot create network namespaces here: " << why.toStdString();
    }
    ASSERT_TRUE(network.addNamespace(first, &why)) << why.toStdString();
    ASSERT_TRUE(network.addNamespace(second, &why)) << why.toStdString();
    // A /24 link: its broadcast ends in .255.
    ASSERT_TRUE(network.link(searching, "10.77.0.1/24", first, "10.77.0.2/24", network.name("kv1"), &why))
        << why.toStdString();
    // A /22 network: only the directed broadcast 172.16.7.255 reaches 172.16.6.200.
    ASSERT_TRUE(network.link(searching, "172.16.5.9/22", second, "172.16.6.200/22", network.name("kv2"), &why))
        << why.toStdString();
    // Two units with distinct ports and codes, so each found row can be matched to its unit.
    ASSERT_TRUE(network.startUnit(first, "10.77.0.2", "8080", "111"));
    ASSERT_TRUE(network.startUnit(second, "172.16.6.200", "8081", "222"));

    QProcess inner;
    inner.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInnerVariable), QStringLiteral("1"));
    inner.setProcessEnvironment(environment);
    // Reruns this same binary inside the searching namespace, filtered to the inner test.
    inner.start(QStringLiteral("ip"), {"netns", "exec", searching, QCoreApplication::applicationFilePath(),
                                       "--gtest_filter=NamespaceDiscoveryInner.*"});
    ASSERT_TRUE(inner.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(inner.readAll());
    EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
    // Checking the passed count makes an inner run that only skipped fail here as well.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

using NamespaceDiscoveryInner = MainFormFixture;

TEST_F(NamespaceDiscoveryInner, SearchFromTheWindow)
{
    if (!qEnvironmentVariableIsSet(kInnerVariable)) {
        GTEST_SKIP() << "runs only inside the searching namespace";
    }
    startWindow();
    // The rows are read right after the click returns, so these checks rely on the search and
    // merge having finished within the click.
    find<QToolButton>(QStringLiteral("SearchScalesButton"))->click();

    QStringList rows;
    QSqlQuery query(m_window->connection().database());
    query.exec(QStringLiteral("SELECT connection, name, scalesCode, isOnline, used, usedForRegs, "
                              "activeGoods FROM scales ORDER BY id"));
    while (query.next()) {
        QStringList values;
        // The seven selected columns, joined with "|" into one string per row.
        for (int column = 0; column < 7; ++column) {
            values << query.value(column).toString();
        }
        rows << values.join(QLatin1Char('|'));
    }
    EXPECT_EQ(rows, (QStringList{"10.77.0.2:8080|Новые весы|111|В сети|1|0|<Все>",
                                 "172.16.6.200:8081|Новые весы|222|В сети|1|0|<Все>"}));
    QFile log(Log::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(log.readAll());
    // Three search runs per click. Each run counts two networks and one unit on each of them, so
    // "Scales found: 1" appears 2 × 3 = 6 times. The leading blank and the "\r\n" anchor each
    // message to a whole log line.
    EXPECT_EQ(text.count(QStringLiteral(" Found 2 networks\r\n")), 3);
    EXPECT_EQ(text.count(QStringLiteral(" Broadcast=172.16.7.255\r\n")), 3);
    EXPECT_EQ(text.count(QStringLiteral(" Scales found: 1\r\n")), 6);
    EXPECT_EQ(text.count(QStringLiteral(" Search thread completed\r\n")), 3);
    // The grid is enabled again once the search is over.
    EXPECT_TRUE(find<QWidget>(QStringLiteral("ScalesGrid"))->isEnabled());
}

} // namespace
