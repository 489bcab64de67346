#include "device/DeviceClient.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {
constexpr qint64 kSinkBufferBytes = 1 << 20;
} // namespace

// One request in flight: takes the body as it arrives (into memory within a cap, or into a
// file), enforces the deadline, and hands the reply to `done` once.
class PendingRequest : public QObject {
public:
    PendingRequest(DeviceClient& client, QNetworkReply* reply, const DeviceClient::Limits& limits,
                   std::unique_ptr<QFile> sink, DeviceClient::Done done)
        : m_client(client), m_reply(reply), m_limits(limits), m_sink(std::move(sink)),
          m_done(std::move(done))
    {
        if (!m_sink && m_limits.maxBodyBytes > 0) {
            // Without a bound the network thread reads a fast endless body into memory as long
            // as bytes keep coming, and neither the cap nor an abort gets its turn meanwhile.
            m_reply->setReadBufferSize(m_limits.maxBodyBytes);
        } else if (m_sink) {
            // Many large answers at once: what the disk has not taken yet waits in the
            // network, not in memory.
            m_reply->setReadBufferSize(kSinkBufferBytes);
        }
        connect(m_reply, &QNetworkReply::readyRead, this, &PendingRequest::drain);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, &PendingRequest::checkLength);
        connect(m_reply, &QNetworkReply::finished, this, &PendingRequest::finish);
        if (m_limits.deadlineMs > 0) {
            m_deadline.setSingleShot(true);
            connect(&m_deadline, &QTimer::timeout, this, [this] { stop(m_tooLate); });
            m_deadline.start(m_limits.deadlineMs);
        }
        if (m_limits.paceMs > 0 && m_limits.minPaceBytes > 0) {
            connect(&m_pace, &QTimer::timeout, this, [this] {
                if (m_received - m_receivedAtPace < m_limits.minPaceBytes) {
                    stop(m_tooSlow);
                }
                m_receivedAtPace = m_received;
            });
            m_pace.start(m_limits.paceMs);
        }
    }

    // Ends the request now; `done` hears of it unless `silently`.
    void cancel(bool silently)
    {
        m_silent = silently;
        stop(m_cancelled);
    }

    // Ends it as a failure of the given kind.
    void stop(bool& reason)
    {
        if (m_ended) {
            return;
        }
        reason = true;
        m_reply->abort();
        finish(); // in case the abort did not finish it already
    }

private:
    bool overCap(qint64 size) const
    {
        return m_limits.maxBodyBytes > 0 && size > m_limits.maxBodyBytes;
    }

    void drain()
    {
        if (m_ended) {
            return;
        }
        const QByteArray chunk = m_reply->readAll();
        m_received += chunk.size();
        if (m_sink) {
            errno = 0;
            if (m_sink->write(chunk) != chunk.size()) {
                // Kept before anything else can change errno.
                m_writeFailure = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                            : m_sink->errorString();
                stop(m_unwritten);
                return;
            }
        } else {
            m_body += chunk;
        }
        if (overCap(m_received)) {
            stop(m_tooLong);
        }
    }

    // A length announced beyond the cap is refused before any of it is read.
    void checkLength()
    {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && overCap(length.toLongLong())) {
            stop(m_tooLong);
        }
    }

    // The failure in the words of a unit's tooltip. Qt ends a transfer silent for too long as
    // an abort of its own.
    QString shortReason(int status) const
    {
        const auto seconds = [](int ms) { return QString::number((ms + 999) / 1000); };
        if (m_tooLate) {
            return QStringLiteral("нет ответа за %1 с").arg(seconds(m_limits.deadlineMs));
        }
        if (m_tooLong) {
            return QStringLiteral("слишком длинный ответ");
        }
        if (m_tooSlow) {
            return QStringLiteral("ответ передаётся слишком медленно");
        }
        // A refusal in the status; after a status of success, what broke the answer off.
        if (status != 0 && (status < 200 || status >= 300)) {
            return QStringLiteral("HTTP %1").arg(status);
        }
        switch (m_reply->error()) {
        case QNetworkReply::OperationCanceledError:
        case QNetworkReply::TimeoutError:
            return QStringLiteral("нет ответа за %1 с").arg(seconds(DeviceClient::kTimeoutMs));
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("нет связи (соединение отклонено)");
        case QNetworkReply::RemoteHostClosedError: return QStringLiteral("связь оборвалась");
        case QNetworkReply::HostNotFoundError: return QStringLiteral("адрес не найден");
        default: return QStringLiteral("нет связи (%1)").arg(m_reply->errorString());
        }
    }

    void finish()
    {
        if (m_ended) {
            return;
        }
        if (!m_cancelled && !m_tooLate && !m_tooLong && !m_tooSlow && !m_unwritten &&
            m_reply->isOpen()) {
            drain();
        }
        if (m_ended) { // the last bytes may have broken a bound
            return;
        }
        m_ended = true;
        m_deadline.stop();
        m_pace.stop();
        disconnect(m_reply, nullptr, this, nullptr);

        DeviceClient::Reply reply;
        reply.status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool failed = m_cancelled || m_tooLate || m_tooLong || m_tooSlow || m_unwritten;
        reply.ok = !failed && m_reply->error() == QNetworkReply::NoError && reply.status >= 200 &&
                   reply.status < 300;
        if (!failed) {
            reply.body = m_body;
        }
        reply.cancelled = m_cancelled;
        if (m_unwritten) {
            reply.error = m_writeFailure;
            reply.localFailure = true;
        } else if (m_tooLate) {
            reply.error = QStringLiteral("Весы не ответили за %1 мс.").arg(m_limits.deadlineMs);
        } else if (m_tooLong) {
            reply.error = QStringLiteral("Ответ весов длиннее %1 байт.").arg(m_limits.maxBodyBytes);
        } else if (m_tooSlow) {
            reply.error = QStringLiteral("Весы передали меньше %1 байт за %2 мс.")
                              .arg(m_limits.minPaceBytes)
                              .arg(m_limits.paceMs);
        } else if (!reply.ok) {
            reply.error = m_reply->error() != QNetworkReply::NoError
                              ? m_reply->errorString()
                              : QStringLiteral("HTTP %1").arg(reply.status);
        }
        if (!reply.ok && !reply.cancelled && !reply.localFailure) {
            reply.reason = shortReason(reply.status);
        }
        if (m_sink) {
            m_sink->close();
            if (!reply.ok) {
                m_sink->remove();
            }
        }
        m_reply->deleteLater();
        const DeviceClient::Done done = std::move(m_done);
        const bool silent = m_silent;
        m_client.finished(this); // deletes this request later
        if (!silent) {
            done(reply);
        }
    }

    DeviceClient& m_client;
    QNetworkReply* m_reply;
    DeviceClient::Limits m_limits;
    std::unique_ptr<QFile> m_sink;
    DeviceClient::Done m_done;
    QByteArray m_body;
    QString m_writeFailure;
    QTimer m_deadline;
    QTimer m_pace;
    qint64 m_received = 0;
    qint64 m_receivedAtPace = 0;
    bool m_ended = false;
    bool m_silent = false;
    bool m_cancelled = false;
    bool m_tooLate = false;
    bool m_tooSlow = false;
    bool m_tooLong = false;
    bool m_unwritten = false;
};

DeviceClient::DeviceClient() : m_manager(std::make_unique<QNetworkAccessManager>())
{
    // Units live on the local networks: never go through a proxy.
    m_manager->setProxy(QNetworkProxy::NoProxy);
}

DeviceClient::~DeviceClient()
{
    const std::vector<PendingRequest*> pending(m_pending.begin(), m_pending.end());
    for (PendingRequest* request : pending) {
        request->cancel(true);
    }
}

QString DeviceClient::url(const QString& connection, const QString& pathAndQuery)
{
    return QStringLiteral("http://") + connection + QLatin1Char('/') + pathAndQuery;
}

QNetworkRequest DeviceClient::request(const QString& url) const
{
    QNetworkRequest request{QUrl(url, QUrl::TolerantMode)};
    request.setTransferTimeout(kTimeoutMs);
    // A redirect is answered as it stands: its target is no unit of the registry, and a
    // followed POST would hand the catalogues (PINs included) to whoever it names.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return request;
}

void DeviceClient::get(const QString& url, const QByteArray& accept, const Limits& limits,
                       Done done)
{
    QNetworkRequest getRequest = request(url);
    if (!accept.isEmpty()) {
        getRequest.setRawHeader("Accept", accept);
    }
    m_pending.insert(
        new PendingRequest(*this, m_manager->get(getRequest), limits, nullptr, std::move(done)));
}

void DeviceClient::getToFile(const QString& url, const QByteArray& accept, const QString& filePath,
                             Done done)
{
    getToFile(url, accept, filePath, std::move(done), Limits{0, 0});
}

void DeviceClient::getToFile(const QString& url, const QByteArray& accept, const QString& filePath,
                             Done done, const Limits& limits)
{
    auto file = std::make_unique<QFile>(filePath);
    // Unbuffered: a write the disk refuses shows at once, not in a flush nobody checks.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        Reply failed;
        failed.error = file->errorString();
        failed.localFailure = true;
        done(failed);
        return;
    }
    QNetworkRequest getRequest = request(url);
    getRequest.setRawHeader("Accept", accept);
    m_pending.insert(new PendingRequest(*this, m_manager->get(getRequest), limits, std::move(file),
                                        std::move(done)));
}

void DeviceClient::deleteResource(const QString& url, Done done)
{
    m_pending.insert(new PendingRequest(*this, m_manager->deleteResource(request(url)),
                                        Limits{0, 0}, nullptr, std::move(done)));
}

void DeviceClient::postFile(const QString& url, const QString& fieldName, const QString& fileName,
                            const QString& contentType, const QByteArray& bytes, Done done)
{
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(
        QNetworkRequest::ContentDispositionHeader,
        QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(fieldName, fileName));
    part.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    part.setBody(bytes);
    multipart->append(part);
    QNetworkReply* reply = m_manager->post(request(url), multipart);
    multipart->setParent(reply);
    m_pending.insert(new PendingRequest(*this, reply, Limits{0, 0}, nullptr, std::move(done)));
}

void DeviceClient::abortAll()
{
    // A `done` may start another request; only those in flight now are ended.
    const std::vector<PendingRequest*> pending(m_pending.begin(), m_pending.end());
    for (PendingRequest* request : pending) {
        if (m_pending.count(request) != 0) {
            request->cancel(false);
        }
    }
}

void DeviceClient::finished(PendingRequest* request)
{
    m_pending.erase(request);
    request->deleteLater();
}
