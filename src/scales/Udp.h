#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

// The UDP side of one interface's search: a socket bound to the discovery port on every
// local address with broadcast allowed, and a receiver thread that collects the answers
// until the session is torn down.
class Udp {
public:
    static constexpr int kReceiveSize = 16385;
    static constexpr const char* kRequest = "requestTovlin";
    static constexpr const char* kAnswerPrefix = "responseTovlin:";

    explicit Udp(quint16 port = 5001) : m_port(port) {}
    ~Udp() { UdpDestroy(); }
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;

    // Opens the socket and starts the receiver thread; false when the socket cannot be had
    // (then simply no answers arrive).
    bool UdpInit();
    // Sends the 13-byte request to the address, on the discovery port.
    void UdpSend(const QString& address);
    // Ends the receiver thread by closing its socket under it, then forgets the answers.
    void UdpDestroy();

    // The answers so far, address:port and code at the same index; taken under the
    // receiver's lock, so the two lists always have the same length.
    void answers(QStringList* addresses, QStringList* codes) const;

    // An answer's code when the payload is one ("responseTovlin:" exactly at the start).
    static bool ReadAnswer(const QByteArray& payload, QString* code);

private:
    void UdpReceiverLoop();

    quint16 m_port;
    int m_socket = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_receiver;
    mutable std::mutex m_lock;
    QStringList m_answerAddressList;
    QStringList m_answerCodeList;
};
