#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The HTTP client of the exchanges with scales units. Every request blocks its caller until
// it ends, while the window goes on processing its events; it fails after 2000 ms without
// any bytes (connecting or reading). Requests go out one at a time. Redirects are never
// followed: a unit that points elsewhere has failed, and nothing goes to a host the registry
// does not name.
class DeviceClient {
public:
    // Bounds of a request besides the silence time-out; 0 means no bound. Beyond either the
    // request is aborted and fails.
    struct Limits {
        int deadlineMs;      // the whole request, from sending to the last body byte
        qint64 maxBodyBytes; // the body held in memory
    };

    struct Reply {
        bool ok = false; // completed with a 2xx status
        int status = 0;  // the HTTP status, 0 when none was received
        QByteArray body;
        QString error; // why it failed
        // The answer could not be stored on this computer (a full disk, say): the unit is not
        // to blame, and `error` holds the system's text.
        bool localFailure = false;
    };

    static constexpr int kTimeoutMs = 2000;

    DeviceClient();
    ~DeviceClient();
    DeviceClient(const DeviceClient&) = delete;
    DeviceClient& operator=(const DeviceClient&) = delete;

    // "http://" + connection + "/" + pathAndQuery
    static QString url(const QString& connection, const QString& pathAndQuery);

    Reply get(const QString& url, const QByteArray& accept = QByteArray(), Limits limits = {});
    // Streams the answer body into the file as it arrives (nothing is held whole in
    // memory); on failure the partial file is removed. A file that cannot be opened or written
    // is a local failure.
    Reply getToFile(const QString& url, const QByteArray& accept, const QString& filePath);
    Reply deleteResource(const QString& url);
    // A multipart form with one file part: field name, file name, content type and bytes.
    Reply postFile(const QString& url, const QString& fieldName, const QString& fileName,
                   const QString& contentType, const QByteArray& bytes);

private:
    QNetworkRequest request(const QString& url) const;
    Reply wait(QNetworkReply* reply, QIODevice* sink = nullptr, Limits limits = {});

    QNetworkAccessManager* m_manager;
};
