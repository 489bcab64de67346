#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// The scales unit simulator (build/bin/scales-sim) as a real process on loopback, for tests of
// the network exchanges. It always serves HTTP on 127.0.0.1 and a free port, keeps uploads and
// its request log in a temporary folder owned by this object, and runs no discovery responder
// unless the arguments name a --udp-port. The destructor ends it.
//
// One process may serve several units (--units): the methods that take a unit index speak of
// that unit, the others of the first unit (port, connection, url) or of all (requests).
class ScalesSimulator {
public:
    explicit ScalesSimulator(const QStringList& arguments = {});
    // `unitCount` units on consecutive ports where possible; the arguments may give them
    // their own codes, faults and delays (--codes, --unit-fault, --unit-latency).
    ScalesSimulator(int unitCount, const QStringList& arguments);
    ~ScalesSimulator();
    ScalesSimulator(const ScalesSimulator&) = delete;
    ScalesSimulator& operator=(const ScalesSimulator&) = delete;

    // "127.0.0.1:PORT" of a loopback port on which nothing listens: a unit that is gone.
    static QString deadConnection();

    // True once it printed where it listens and as long as it has not ended.
    bool isRunning() const;
    quint16 port() const { return m_port; }
    // "127.0.0.1:PORT", as the console stores a unit's connection.
    QString connection() const;
    // "http://127.0.0.1:PORT" followed by pathAndQuery ("/get_deviceStatus").
    QUrl url(const QString& pathAndQuery) const;
    QString uploadDir() const { return m_uploadDir; }
    QString requestLogPath() const;
    // The request log, one object per HTTP request received, in arrival order.
    QList<QJsonObject> requests() const;
    // Waits, bounded, until the log holds at least `count` requests.
    bool waitForRequests(int count, int timeoutMs = 5000) const;
    // Sends SIGTERM and waits, bounded; true when the process then ended by itself with 0.
    bool stop(int timeoutMs = 5000);

    // The units in the order of their indices (--unit-fault I:...); 0 until it runs.
    int unitCount() const { return int(m_ports.size()); }
    quint16 port(int unit) const { return m_ports.value(unit); }
    QString connection(int unit) const;
    QUrl url(int unit, const QString& pathAndQuery) const;
    // Where that unit keeps its uploads: uploadDir() itself for a single unit, else its
    // folder there named after its port.
    QString uploadDir(int unit) const;
    // The requests that unit received, in arrival order; their "seq" counts across all units.
    QList<QJsonObject> requests(int unit) const;
    // Waits, bounded, until that unit's requests in the log are at least `count`.
    bool waitForUnitRequests(int unit, int count, int timeoutMs = 5000) const;
    qint64 processId() const { return m_process.processId(); }

private:
    void start(const QStringList& arguments);

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QList<quint16> m_ports;
    QString m_uploadDir;
};
