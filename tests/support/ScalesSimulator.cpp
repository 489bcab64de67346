/*
 * Runs the scales simulator as a child process and learns where it listens from the first line it
 * prints. Tests then see what it received by reading its request log in the temporary folder.
 * start() passes the loopback address, port 0, and the log path, and adds "--no-udp" and an upload
 * folder unless the caller gave their own. It then waits up to 5 s for a line. m_port, m_ports and
 * m_uploadDir are filled only when that line matches; otherwise they stay 0 or empty and
 * isRunning() is false. The per-unit methods index m_ports and filter the shared log by each
 * request's "port".
 */
#include "ScalesSimulator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kKillWaitMs = 2000;

} // namespace

ScalesSimulator::ScalesSimulator(const QStringList& arguments)
{
    start(arguments);
}

ScalesSimulator::ScalesSimulator(int unitCount, const QStringList& arguments)
{
    start(QStringList{QStringLiteral("--units"), QString::number(unitCount)} + arguments);
}

void ScalesSimulator::start(const QStringList& arguments)
{
    QStringList all{QStringLiteral("--address"),     QStringLiteral("127.0.0.1"),
                    QStringLiteral("--port"),        QStringLiteral("0"),
                    QStringLiteral("--request-log"), requestLogPath()};
    // contains() matches whole list elements, so only the exact option name counts.
    if (!arguments.contains(QStringLiteral("--udp-port"))) {
        all << QStringLiteral("--no-udp");
    }
    if (!arguments.contains(QStringLiteral("--upload-dir"))) {
        all << QStringLiteral("--upload-dir") << m_dir.filePath(QStringLiteral("upload"));
    }
    all << arguments;
    // Its complaints go straight to the test's output, where a failing test shows them.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(KVARNEL_SCALES_SIM), all);

    const QDeadlineTimer deadline(kStartTimeoutMs);
    // The wait ends on a complete line, on the process ending, or at the deadline.
    while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    }
    // "listening http://127.0.0.1:PORT udp UDPPORT upload-dir DIR", with several units
    // "listening http://127.0.0.1:PORT udp UDPPORT units PORT,PORT2,... upload-dir DIR"
    static const QRegularExpression pattern(QStringLiteral(
        "^listening http://[0-9.]+:(\\d+) udp \\S+(?: units ([0-9,]+))? upload-dir (.*)$"));
    // If no line came, readLine() gives an empty text, which does not match, so the fields keep
    // their zero values.
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    const QRegularExpressionMatch match = pattern.match(line);
    if (match.hasMatch()) {
        m_port = static_cast<quint16>(match.captured(1).toUInt());
        m_uploadDir = match.captured(3);
        const QString units = match.captured(2);
        // With no units list, the single unit is the main port. Splitting the empty text with
        // SkipEmptyParts then adds nothing more.
        if (units.isEmpty()) {
            m_ports = {m_port};
        }
        for (const QString& unitPort : units.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            m_ports << static_cast<quint16>(unitPort.toUInt());
        }
    }
}

ScalesSimulator::~ScalesSimulator()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // The process is asked to end first, and is killed only if it has not ended within 2 s.
    m_process.terminate();
    if (!m_process.waitForFinished(kKillWaitMs)) {
        m_process.kill();
        m_process.waitForFinished(kKillWaitMs);
    }
}

bool ScalesSimulator::isRunning() const
{
    return m_port != 0 && m_process.state() == QProcess::Running;
}

QString ScalesSimulator::connection() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QUrl ScalesSimulator::url(const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("http://") + connection() + pathAndQuery);
}

QString ScalesSimulator::requestLogPath() const
{
    return m_dir.filePath(QStringLiteral("requests.jsonl"));
}

QList<QJsonObject> ScalesSimulator::requests() const
{
    QList<QJsonObject> objects;
    QFile file(requestLogPath());
    if (!file.open(QIODevice::ReadOnly)) {
        return objects;
    }
    // With "a\nb\npart", splitting gives {a, b, part}, and dropping the last element keeps {a, b}.
    // An empty file gives {""}, which becomes an empty list.
    QList<QByteArray> lines = file.readAll().split('\n');
    // Only whole lines: the simulator may be writing the next one right now.
    lines.removeLast();
    for (const QByteArray& line : lines) {
        // A line that is not valid JSON becomes an empty object.
        objects << QJsonDocument::fromJson(line).object();
    }
    return objects;
}

bool ScalesSimulator::waitForRequests(int count, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    // The whole log is reread on each pass, about every 10 ms, until it holds enough requests or
    // time runs out.
    while (requests().size() < count) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Replies the test waits for are delivered meanwhile.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

QString ScalesSimulator::connection(int unit) const
{
    return QStringLiteral("127.0.0.1:%1").arg(port(unit));
}

QUrl ScalesSimulator::url(int unit, const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("http://") + connection(unit) + pathAndQuery);
}

QString ScalesSimulator::uploadDir(int unit) const
{
    // With units on ports 41000 and 41001, unit 1 keeps its uploads in "<uploadDir>/41001".
    return m_ports.size() == 1 ? m_uploadDir
                               : m_uploadDir + QLatin1Char('/') + QString::number(port(unit));
}

QList<QJsonObject> ScalesSimulator::requests(int unit) const
{
    QList<QJsonObject> objects = requests();
    const int unitPort = port(unit);
    objects.removeIf([unitPort](const QJsonObject& object) {
        return object.value(QStringLiteral("port")).toInt() != unitPort;
    });
    return objects;
}

bool ScalesSimulator::waitForUnitRequests(int unit, int count, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (requests(unit).size() < count) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

bool ScalesSimulator::stop(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning) {
        return false;
    }
    m_process.terminate();
    // When the process is not running, this returns false at once. On timeout the process is left
    // running, and the destructor kills it.
    return m_process.waitForFinished(timeoutMs) && m_process.exitStatus() == QProcess::NormalExit &&
           m_process.exitCode() == 0;
}

QString ScalesSimulator::deadConnection()
{
    // The system picks a free loopback port; closing the server right away leaves nothing
    // listening there.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("127.0.0.1:%1").arg(port);
}
