/*
 * Runs network discovery of scales units on a background thread and hands the results to the
 * window through SearchState. TScalesThread::Execute polls NeedToSearch. When it is set, search()
 * takes each IPv4 interface, computes its broadcast address, opens a Udp session on the discovery
 * port, waits out the answer window and collects the answers. Only after every interface is done
 * are the answers appended to the state's found lists and NeedToSearch cleared, which tells the
 * window it may read them.
 */
#include "scales/SearchingScales.h"

#include "scales/Udp.h"
#include "storage/Log.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <chrono>

QString CalcBroadcastAddress(const QString& address, const QString& netmask)
{
    in_addr host{};
    in_addr mask{};
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &host) != 1 ||
        ::inet_pton(AF_INET, netmask.toLatin1().constData(), &mask) != 1) {
        // An address or netmask that does not parse falls back to the limited broadcast address.
        return QStringLiteral("255.255.255.255");
    }
    in_addr broadcast{};
    broadcast.s_addr = host.s_addr | ~mask.s_addr;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &broadcast, text, sizeof text);
    return QString::fromLatin1(text);
}

QString GetLocalIpAddress()
{
    char hostName[129] = {};
    // Only 128 bytes are offered, so the 129th stays zero and the name stays terminated even if it
    // is cut short.
    if (::gethostname(hostName, 128) != 0) {
        return QString();
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    if (::getaddrinfo(hostName, nullptr, &hints, &result) != 0 || result == nullptr) {
        return QString();
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr, text, sizeof text);
    ::freeaddrinfo(result);
    return QString::fromLatin1(text);
}

void SearchState::setScanningText(const QString& text)
{
    const std::lock_guard<std::mutex> guard(m_scanningLock);
    m_scanningText = text;
}

QString SearchState::scanningText() const
{
    const std::lock_guard<std::mutex> guard(m_scanningLock);
    return m_scanningText;
}

TScalesThread::TScalesThread(SearchState& state, const SearchSettings& settings)
    : m_state(state), m_settings(settings)
{
}

TScalesThread::~TScalesThread() { stop(); }

// A stopped thread has been joined and is no longer joinable, so start can run it again.
// m_terminated is cleared before the new thread reads it.
void TScalesThread::start()
{
    if (!m_thread.joinable()) {
        m_terminated = false;
        m_thread = std::thread(&TScalesThread::Execute, this);
    }
}

void TScalesThread::stop()
{
    m_terminated = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void TScalesThread::Execute()
{
    // Kept for the record; whether to search is decided by the interface list alone, since
    // many systems resolve their host name to a loopback address while networks are up.
    m_localAddress = GetLocalIpAddress();
    while (!m_terminated) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (m_state.NeedToSearch.load(std::memory_order_acquire)) {
            search();
            if (m_terminated) {
                return;
            }
        }
    }
}

bool TScalesThread::waitAnswers()
{
    // The wait is a fixed window that answers do not end early, since the Udp receiver thread
    // collects them meanwhile. A stop is noticed within about 10 ms.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_settings.answerWindowMs);
    while (std::chrono::steady_clock::now() < end) {
        if (m_terminated) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !m_terminated;
}

void TScalesThread::search()
{
    const USock::InterfaceList interfaces = m_settings.interfaces();
    m_tmpScalesList.clear();
    m_tmpScalesIdList.clear();

    WriteLog(QStringLiteral("Found %1 networks").arg(interfaces.addresses.size()));
    for (int index = 0; index < interfaces.addresses.size(); ++index) {
        WriteLog(QStringLiteral("ifaces=%1").arg(index));
        const QString broadcast = CalcBroadcastAddress(interfaces.addresses[index], interfaces.netmasks[index]);
        WriteLog(QStringLiteral("Broadcast=") + broadcast);
        m_state.setScanningText(QStringLiteral("   Сканирование подсети ") + broadcast);
        if (interfaces.netmasks[index] == QStringLiteral("255.255.255.255")) {
            continue;
        }
        Udp udp(m_settings.port);
        udp.UdpInit();
        WriteLog(QStringLiteral("UDP init completed"));
        udp.UdpSend(broadcast);
        WriteLog(QStringLiteral("UDP send completed: \"requestTovlin\""));
        if (!waitAnswers()) {
            WriteLog(QStringLiteral("Search process terminated"));
            udp.UdpDestroy();
            break;
        }
        QStringList addresses;
        QStringList codes;
        // The answers are copied out before UdpDestroy, which clears them.
        udp.answers(&addresses, &codes);
        WriteLog(QStringLiteral("Scales found: %1").arg(addresses.size()));
        m_tmpScalesList << addresses;
        m_tmpScalesIdList << codes;
        udp.UdpDestroy();
        WriteLog(QStringLiteral("UDP destroy completed"));
    }
    WriteLog(QStringLiteral("Search process completed"));
    // On termination the found lists are left as they were and NeedToSearch stays set.
    if (m_terminated) {
        WriteLog(QStringLiteral("Search process terminated"));
        return;
    }
    WriteLog(QStringLiteral("NeedToSearch=True, TmpScalesList.Count=%1").arg(m_tmpScalesList.size()));
    for (int index = 0; index < m_tmpScalesList.size(); ++index) {
        WriteLog(QStringLiteral("Add scales IP: ") + m_tmpScalesList[index]);
        // The found lists are only appended to here, so they grow across runs.
        m_state.FoundScalesList << m_tmpScalesList[index];
        WriteLog(QStringLiteral("Add scales ID: ") + m_tmpScalesIdList[index]);
        m_state.FoundScalesIdList << m_tmpScalesIdList[index];
    }
    m_tmpScalesList.clear();
    m_tmpScalesIdList.clear();
    m_state.setScanningText(QString());
    m_state.NeedToSearch.store(false, std::memory_order_release);
    WriteLog(QStringLiteral("Search thread completed"));
}
