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
class ScalesSimulator {
public:
    explicit ScalesSimulator(const QStringList& arguments = {});
    ~ScalesSimulator();
    ScalesSimulator(const ScalesSimulator&) = delete;
    ScalesSimulator& operator=(const ScalesSimulator&) = delete;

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

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_uploadDir;
};
