#include "exchange/DeviceClient.h"

#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

DeviceClient::DeviceClient() : m_manager(new QNetworkAccessManager)
{
    // Units live on the local networks: never go through a proxy.
    m_manager->setProxy(QNetworkProxy::NoProxy);
}

DeviceClient::~DeviceClient() { delete m_manager; }

QString DeviceClient::url(const QString& connection, const QString& pathAndQuery)
{
    return QStringLiteral("http://") + connection + QLatin1Char('/') + pathAndQuery;
}

QNetworkRequest DeviceClient::request(const QString& url) const
{
    QNetworkRequest request{QUrl(url, QUrl::TolerantMode)};
    request.setTransferTimeout(kTimeoutMs);
    return request;
}

DeviceClient::Reply DeviceClient::get(const QString& url, const QByteArray& accept)
{
    QNetworkRequest getRequest = request(url);
    if (!accept.isEmpty()) {
        getRequest.setRawHeader("Accept", accept);
    }
    return wait(m_manager->get(getRequest));
}

DeviceClient::Reply DeviceClient::getToFile(const QString& url, const QByteArray& accept,
                                           const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Reply failed;
        failed.error = file.errorString();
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
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(fieldName, fileName));
    part.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    part.setBody(bytes);
    multipart->append(part);
    QNetworkReply* reply = m_manager->post(request(url), multipart);
    multipart->setParent(reply);
    return wait(reply);
}

DeviceClient::Reply DeviceClient::wait(QNetworkReply* reply, QIODevice* sink)
{
    bool written = true;
    const auto drain = [&] {
        const QByteArray chunk = reply->readAll();
        if (sink->write(chunk) != chunk.size()) {
            written = false;
            reply->abort();
        }
    };
    if (sink) {
        QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    }
    // A local loop keeps the window painting while the request waits.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    Reply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (sink) {
        QObject::disconnect(reply, &QNetworkReply::readyRead, nullptr, nullptr);
        drain();
    } else {
        result.body = reply->readAll();
    }
    result.ok = written && reply->error() == QNetworkReply::NoError && result.status >= 200 &&
                result.status < 300;
    if (!written) {
        result.error = sink->errorString();
    } else if (!result.ok) {
        result.error = reply->error() != QNetworkReply::NoError
                           ? reply->errorString()
                           : QStringLiteral("HTTP %1").arg(result.status);
    }
    reply->deleteLater();
    return result;
}
