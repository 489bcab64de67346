#include "scales/Udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

bool Udp::UdpInit()
{
    UdpDestroy();
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (m_socket < 0) {
        return false;
    }
    const int on = 1;
    // Address reuse lets a unit simulator on the same computer share the port.
    ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(m_port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(m_socket);
        m_socket = -1;
        return false;
    }
    m_stopping = false;
    m_receiver = std::thread(&Udp::UdpReceiverLoop, this);
    return true;
}

void Udp::UdpSend(const QString& address)
{
    if (m_socket < 0) {
        return;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(m_port);
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &target.sin_addr) != 1) {
        return;
    }
    // A buffer of its own, not shared with the receiving.
    const char request[] = "requestTovlin";
    ::sendto(m_socket, request, std::strlen(request), 0, reinterpret_cast<sockaddr*>(&target),
             sizeof target);
}

void Udp::UdpDestroy()
{
    if (m_socket >= 0) {
        m_stopping = true;
        // Wakes the receiver from its receive call without a time-out.
        ::shutdown(m_socket, SHUT_RDWR);
        if (m_receiver.joinable()) {
            m_receiver.join();
        }
        ::close(m_socket);
        m_socket = -1;
    }
    const std::lock_guard<std::mutex> guard(m_lock);
    m_answerAddressList.clear();
    m_answerCodeList.clear();
}

void Udp::answers(QStringList* addresses, QStringList* codes) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    *addresses = m_answerAddressList;
    *codes = m_answerCodeList;
}

bool Udp::ReadAnswer(const QByteArray& payload, QString* code)
{
    // One character per byte, as the units send it.
    const QString text = QString::fromLatin1(payload);
    const QString prefix = QString::fromLatin1(kAnswerPrefix);
    if (!text.startsWith(prefix)) {
        return false;
    }
    *code = text.mid(prefix.size());
    return true;
}

void Udp::UdpReceiverLoop()
{
    QByteArray buffer(kReceiveSize + 1, '\0');
    while (!m_stopping) {
        sockaddr_in sender{};
        socklen_t senderSize = sizeof sender;
        const ssize_t received = ::recvfrom(m_socket, buffer.data(), buffer.size(), MSG_TRUNC,
                                            reinterpret_cast<sockaddr*>(&sender), &senderSize);
        if (m_stopping) {
            break;
        }
        // A receive error counts as an empty text; a datagram too long is ignored.
        if (received <= 0 || received > kReceiveSize) {
            continue;
        }
        QString code;
        if (!ReadAnswer(buffer.left(static_cast<int>(received)), &code)) {
            continue;
        }
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
        const QString connection =
            QString::fromLatin1(address) + QLatin1Char(':') + QString::number(ntohs(sender.sin_port));
        // Address and code are appended as one step.
        const std::lock_guard<std::mutex> guard(m_lock);
        m_answerAddressList << connection;
        m_answerCodeList << code;
    }
}
