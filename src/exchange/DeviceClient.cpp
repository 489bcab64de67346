#include "exchange/DeviceClient.h"

#include <QEventLoop>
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

DeviceClient::DeviceClient() : m_manager(new QNetworkAccessManager)
{
    // Units live on the local networks: never go through a proxy.
    m_manager->setProxy(QNetworkProxy::NoProxy);
}

DeviceClient::~DeviceClient()
{
    delete m_manager;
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

DeviceClient::Reply DeviceClient::get(const QString& url, const QByteArray& accept, Limits limits)
{
    QNetworkRequest getRequest = request(url);
    if (!accept.isEmpty()) {
        getRequest.setRawHeader("Accept", accept);
    }
    return wait(m_manager->get(getRequest), nullptr, limits);
}

DeviceClient::Reply DeviceClient::getToFile(const QString& url, const QByteArray& accept,
                                            const QString& filePath)
{
    QFile file(filePath);
    // Unbuffered: a write the disk refuses shows at once, not in a flush nobody checks.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        Reply failed;
        failed.error = file.errorString();
        failed.localFailure = true;
        return failed;
    }
    QNetworkRequest getRequest = request(url);
    getRequest.setRawHeader("Accept", accept);
    Reply result = wait(m_manager->get(getRequest), &file);
    file.close();
    if (!result.ok) {
        file.remove();
    }
    return result;
}

DeviceClient::Reply DeviceClient::deleteResource(const QString& url)
{
    return wait(m_manager->deleteResource(request(url)));
}

DeviceClient::Reply DeviceClient::postFile(const QString& url, const QString& fieldName,
                                           const QString& fileName, const QString& contentType,
                                           const QByteArray& bytes)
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
    return wait(reply);
}

DeviceClient::Reply DeviceClient::wait(QNetworkReply* reply, QIODevice* sink, Limits limits)
{
    bool written = true;
    QString writeFailure; // the system's reason, kept before anything else can change errno
    bool tooLong = false;
    bool tooLate = false;
    QByteArray body;
    const auto overCap = [&](qint64 size) {
        return limits.maxBodyBytes > 0 && size > limits.maxBodyBytes;
    };
    // The body is taken as it arrives, so that a cap holds without the whole answer in memory.
    const auto drain = [&] {
        const QByteArray chunk = reply->readAll();
        if (sink) {
            errno = 0;
            if (written && sink->write(chunk) != chunk.size()) {
                written = false;
                writeFailure =
                    errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : sink->errorString();
                reply->abort();
            }
            return;
        }
        body += chunk;
        if (overCap(body.size())) {
            tooLong = true;
            reply->abort();
        }
    };
    if (!sink && limits.maxBodyBytes > 0) {
        // Without a bound the network thread reads a fast endless body into memory as long as
        // bytes keep coming, and neither the cap nor an abort gets its turn meanwhile.
        reply->setReadBufferSize(limits.maxBodyBytes);
    }
    const QMetaObject::Connection reading =
        QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    // A length announced beyond the cap is refused before any of it is read.
    const QMetaObject::Connection announcing =
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (!sink && length.isValid() && overCap(length.toLongLong()) && !reply->isFinished()) {
                tooLong = true;
                reply->abort();
            }
        });
    // A local loop keeps the window painting while the request waits.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
            if (!reply->isFinished()) {
                tooLate = true;
                reply->abort();
            }
        });
        if (limits.deadlineMs > 0) {
            deadline.start(limits.deadlineMs);
        }
        loop.exec();
    }
    QObject::disconnect(reading);
    QObject::disconnect(announcing);
    // An aborted reply is closed and has nothing left to read.
    if (!tooLong && !tooLate && reply->isOpen()) {
        drain();
    }
    Reply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.ok = written && !tooLong && !tooLate && reply->error() == QNetworkReply::NoError &&
                result.status >= 200 && result.status < 300;
    if (!tooLong && !tooLate) {
        result.body = body;
    }
    if (!written) {
        result.error = writeFailure;
        result.localFailure = true;
    } else if (tooLate) {
        result.error = QStringLiteral("Весы не ответили за %1 мс.").arg(limits.deadlineMs);
    } else if (tooLong) {
        result.error = QStringLiteral("Ответ весов длиннее %1 байт.").arg(limits.maxBodyBytes);
    } else if (!result.ok) {
        result.error = reply->error() != QNetworkReply::NoError
                           ? reply->errorString()
                           : QStringLiteral("HTTP %1").arg(result.status);
    }
    reply->deleteLater();
    return result;
}
