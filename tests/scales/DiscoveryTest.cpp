/*
 * Checks scales discovery over UDP, first in parts and then as a whole run. Tables of cases test
 * the pure helpers: the broadcast address of an interface, and how a "responseTovlin:" answer is
 * read. The Udp receiver gets real loopback datagrams. ScalesMerge runs against a one-row registry
 * that is reset before each case. runSearch drives a TScalesThread over an interface list the test
 * supplies. logMessages then reads back the log that Log::startEmpty began empty, so each search
 * test compares the whole log of its own run.
 */
#include "ScalesSimulator.h"
#include "TempDataHome.h"
#include "TempDatabase.h"
#include "scales/ScalesList.h"
#include "scales/ScalesMerge.h"
#include "scales/SearchingScales.h"
#include "scales/Udp.h"
#include "storage/Log.h"

#include <QFile>
#include <QTest>
#include <QUdpSocket>

namespace {

// A free UDP port on loopback for one test.
quint16 freeUdpPort()
{
    QUdpSocket socket;
    // Port 0 asks the system for any unused port. The socket closes on return, which releases the
    // port for the caller to bind.
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}

TEST(DiscoveryTest, BroadcastAddressIsAddressOrNotNetmask)
{
    struct Case {
        const char* address;
        const char* netmask;
        const char* broadcast;
    };
    const Case cases[] = {
        {"192.168.1.17", "255.255.255.0", "192.168.1.255"},
        {"10.4.5.6", "255.0.0.0", "10.255.255.255"},
        {"172.16.5.9", "255.255.252.0", "172.16.7.255"},
        {"10.77.0.1", "255.255.255.255", "10.77.0.1"},
        {"192.168.1.17", "0.0.0.0", "255.255.255.255"},
        {"10.1.2.3", "255.255.0.0", "10.1.255.255"},
    };
    for (const Case& item : cases) {
        // The streamed address and mask name the failing case in the test output.
        EXPECT_EQ(CalcBroadcastAddress(QString::fromLatin1(item.address), QString::fromLatin1(item.netmask)),
                  QString::fromLatin1(item.broadcast))
            << item.address << "/" << item.netmask;
    }
}

// Only the exact, case-sensitive prefix "responseTovlin:", colon included, makes an answer.
// Everything after it, blanks included, becomes the code. Each byte becomes one character, as in
// Latin-1, and a non-answer leaves the code empty.
TEST(DiscoveryTest, AnswersAreReadByteForCharacter)
{
    struct Case {
        QByteArray payload;
        bool isAnswer;
        QString code;
    };
    const Case cases[] = {
        {"responseTovlin:12345", true, QStringLiteral("12345")},
        {"responseTovlin:", true, QString()},
        {"responseTovlin:0", true, QStringLiteral("0")},
        {"responseTovlin: A:7 ", true, QStringLiteral(" A:7 ")},
        {"RESPONSETovlin:5", false, QString()},
        {"responseTovlin5", false, QString()},
        {"requestTovlin", false, QString()},
        {QByteArray("responseTovlin:\x80\xC0\xFF", 18), true, QString::fromLatin1("\x80\xC0\xFF")},
    };
    for (const Case& item : cases) {
        // The code is fresh for each case, so a non-answer's empty expectation is not satisfied by
        // a value left from the previous case.
        QString code;
        EXPECT_EQ(Udp::ReadAnswer(item.payload, &code), item.isAnswer) << item.payload.toStdString();
        EXPECT_EQ(code, item.code) << item.payload.toStdString();
    }
}

// Five datagrams are sent; only the three well-formed answers that fit the receive buffer may be
// kept, and in the order they were sent.
TEST(DiscoveryTest, ReceiverKeepsAnswersOnlyAndIgnoresOversizedDatagrams)
{
    const quint16 port = freeUdpPort();
    Udp udp(port);
    ASSERT_TRUE(udp.UdpInit());
    QUdpSocket sender;
    ASSERT_TRUE(sender.bind(QHostAddress::LocalHost, 0));
    // The prefix plus kReceiveSize bytes overflows the buffer by 15 bytes. The next datagram is
    // exactly kReceiveSize bytes, the largest that still fits.
    const QByteArray oversized = "responseTovlin:" + QByteArray(Udp::kReceiveSize, '9');
    const QByteArray largest = "responseTovlin:" + QByteArray(Udp::kReceiveSize - 15, '7');
    for (const QByteArray& payload : {QByteArray("responseTovlin:11"), QByteArray("noise"), oversized, largest,
                                      QByteArray("responseTovlin:22")}) {
        sender.writeDatagram(payload, QHostAddress::LocalHost, port);
    }
    QStringList addresses;
    QStringList codes;
    // answers refills both lists with what has been received so far, so polling until three codes
    // appear does not pile up duplicates.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        udp.answers(&addresses, &codes);
        return codes.size() >= 3;
    }, 3000));
    // The extra wait gives a wrongly kept datagram time to show up as a fourth code.
    QTest::qWait(100);
    udp.answers(&addresses, &codes);
    ASSERT_EQ(codes.size(), 3);
    EXPECT_EQ(codes[0], QStringLiteral("11"));
    EXPECT_EQ(codes[1].size(), Udp::kReceiveSize - 15);
    EXPECT_EQ(codes[2], QStringLiteral("22"));
    // Each address is the sender's IP and port joined by a colon.
    EXPECT_EQ(addresses[0], QStringLiteral("127.0.0.1:%1").arg(sender.localPort()));
    udp.UdpDestroy(); // the receiver ends although it waits without a time-out
    udp.answers(&addresses, &codes);
    // After UdpDestroy no answers remain.
    EXPECT_TRUE(codes.isEmpty());
}

// The registry before each merge: a known unit with its own name, tick and goods.
class MergeTest : public ::testing::Test {
protected:
    // One known unit with id 1: not used, used for registrations, online, with its own name, code
    // and goods.
    void SetUp() override
    {
        m_db.exec(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, scalesCode, "
                                 "activeGoods, isOnline) VALUES (0, 1, '127.0.0.1:5001', 'Линия 1', '12345', "
                                 "'Сахар', 'В сети')"));
        m_scales.refresh();
    }

    // Reads the row's fields in the same order as the expected rows in the cases.
    QStringList row(int index)
    {
        QStringList values;
        for (const char* field : {"connection", "name", "scalesCode", "isOnline", "used", "usedForRegs", "activeGoods"}) {
            values << m_scales.text(index, QString::fromLatin1(field));
        }
        return values;
    }

    TempDatabase m_db;
    ScalesList m_scales{m_db.connection()};
};

// found and ids are parallel lists with one address and one code per answer, and an address can
// repeat across runs. The expected rows show the rules. A known address with a matching code keeps
// its values, and a silent one goes offline with its code kept. A new address is appended with
// defaults, conflicting codes or an empty code become "-", and a different port counts as a
// different unit.
TEST_F(MergeTest, FoundUnitsAreMarkedAddedOrLeftOffline)
{
    struct Case {
        const char* title;
        QStringList found;
        QStringList ids;
        QList<QStringList> rows;
    };
    const QStringList known = {"127.0.0.1:5001", "Линия 1", "12345", "В сети", "0", "1", "Сахар"};
    const Case cases[] = {
        {"known unit keeps its own values", {"127.0.0.1:5001"}, {"12345"}, {known}},
        {"silent unit keeps its code", {}, {}, {{"127.0.0.1:5001", "Линия 1", "12345", "Не в сети", "0", "1", "Сахар"}}},
        {"new unit", {"127.0.0.2:5001", "127.0.0.2:5001"}, {"777", "777"},
         {{"127.0.0.1:5001", "Линия 1", "12345", "Не в сети", "0", "1", "Сахар"},
          {"127.0.0.2:5001", "Новые весы", "777", "В сети", "1", "0", "<Все>"}}},
        {"code in one run, 0 in another", {"127.0.0.1:5001", "127.0.0.1:5001", "127.0.0.1:5001"}, {"9", "0", "9"},
         {{"127.0.0.1:5001", "Линия 1", "-", "В сети", "0", "1", "Сахар"}}},
        {"answer without code", {"127.0.0.3:5001"}, {""},
         {{"127.0.0.1:5001", "Линия 1", "12345", "Не в сети", "0", "1", "Сахар"},
          {"127.0.0.3:5001", "Новые весы", "-", "В сети", "1", "0", "<Все>"}}},
        {"another port is another unit", {"127.0.0.1:5002"}, {"12345"},
         {{"127.0.0.1:5001", "Линия 1", "12345", "Не в сети", "0", "1", "Сахар"},
          {"127.0.0.1:5002", "Новые весы", "12345", "В сети", "1", "0", "<Все>"}}},
    };
    for (const Case& item : cases) {
        // Removes units added by the previous case and restores row 1's code and state, so every
        // case starts from the SetUp registry.
        m_db.exec(QStringLiteral("DELETE FROM scales WHERE id > 1"));
        m_db.exec(QStringLiteral("UPDATE scales SET scalesCode='12345', isOnline='В сети'"));
        m_scales.refresh();
        QString error;
        ASSERT_TRUE(ScalesMerge::MergeFound(m_scales, item.found, item.ids, &error)) << error.toStdString();
        ASSERT_EQ(m_scales.rowCount(), item.rows.size()) << item.title;
        for (int index = 0; index < item.rows.size(); ++index) {
            EXPECT_EQ(row(index), item.rows[index]) << item.title;
        }
    }
}

// Drops the date and time fields of each line. trimmed() also strips the "\r" that log lines end
// with. Lines of two fields or fewer, such as the empty last one, are skipped.
QStringList logMessages()
{
    QFile file(Log::filePath());
    file.open(QIODevice::ReadOnly);
    QStringList messages;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Each line: short date, blank, long time, blank, message.
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() > 2) {
            messages << QString::fromLatin1(line.trimmed()).section(QLatin1Char(' '), 2);
        }
    }
    return messages;
}

// One search run over an interface list that the test supplies.
QStringList runSearch(const USock::InterfaceList& interfaces, quint16 port, SearchState& state)
{
    SearchSettings settings;
    // The list is captured by value, so the supplier stays valid after the caller's argument goes
    // away.
    settings.interfaces = [interfaces] { return interfaces; };
    settings.port = port;
    settings.answerWindowMs = 500;
    // The thread clears NeedToSearch when its run ends; the wait below relies on it being set
    // first.
    state.NeedToSearch = true;
    TScalesThread thread(state, settings);
    thread.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !state.NeedToSearch.load(); }, 10000));
    thread.stop();
    // Returns the whole log, so callers start an empty log beforehand.
    return logMessages();
}

TEST(SearchRunTest, NoUsableInterfaceSearchesNothing)
{
    QTemporaryDir folder;
    QString error;
    ASSERT_TRUE(Log::startEmpty(folder.path() + QLatin1Char('/'), &error));
    SearchState state;
    const QStringList log = runSearch({}, freeUdpPort(), state);
    // With no interfaces the run still logs its start, its completion and the final state, and
    // finds nothing.
    EXPECT_EQ(log, (QStringList{"Found 0 networks", "Search process completed",
                                "NeedToSearch=True, TmpScalesList.Count=0", "Search thread completed"}));
    EXPECT_TRUE(state.FoundScalesList.isEmpty());
}

TEST(SearchRunTest, LoopbackUnitIsFoundAndSingleHostNetworksAreNotSearched)
{
    QTemporaryDir folder;
    QString error;
    ASSERT_TRUE(Log::startEmpty(folder.path() + QLatin1Char('/'), &error));
    const quint16 port = freeUdpPort();
    ScalesSimulator unit({"--udp-port", QString::number(port), "--code", "555"});
    ASSERT_TRUE(unit.isRunning());
    SearchState state;
    const QStringList log = runSearch({{"127.0.0.1", "127.0.0.2"}, {"255.255.255.255", "255.0.0.0"}}, port, state);
    EXPECT_EQ(log, (QStringList{"Found 2 networks", "ifaces=0", "Broadcast=127.0.0.1", "ifaces=1",
                                "Broadcast=127.255.255.255", "UDP init completed",
                                "UDP send completed: \"requestTovlin\"", "Scales found: 1",
                                "UDP destroy completed", "Search process completed",
                                "NeedToSearch=True, TmpScalesList.Count=1",
                                "Add scales IP: " + unit.connection(), "Add scales ID: 555",
                                "Search thread completed"}));
    EXPECT_EQ(state.FoundScalesList, QStringList{unit.connection()});
    EXPECT_EQ(state.FoundScalesIdList, QStringList{"555"});
    // No scanning text remains once the run is over.
    EXPECT_EQ(state.scanningText(), QString());
}

} // namespace
