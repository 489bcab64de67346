#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <set>

class QNetworkAccessManager;
class QNetworkRequest;
class PendingRequest;

// The HTTP client of the exchanges with scales units. Requests run side by side on the
// calling thread's event loop, and each ends in exactly one call of its `done` function, on
// that thread. A request fails after 2000 ms without any bytes (connecting or reading).
// Redirects are never followed: a unit that points elsewhere has failed, and nothing goes to
// a host the registry does not name.
class DeviceClient {
public:
    // Bounds of a request besides the silence time-out; 0 means no bound. Beyond either the
    // request is aborted and fails.
    struct Limits {
        int deadlineMs;      // the whole request, from sending to the last body byte
        qint64 maxBodyBytes; // the body held in memory, or written to the file
        // At least `minPaceBytes` every `paceMs` (0: no floor): a unit that trickles its
        // answer has failed, as one that keeps silent does.
        int paceMs = 0;
        qint64 minPaceBytes = 0;
    };

    struct Reply {
        bool ok = false; // completed with a 2xx status
        int status = 0;  // the HTTP status, 0 when none was received
        QByteArray body;
        QString error; // why it failed
        // Why it failed in a few words for a unit's tooltip and a job's summary line ("нет ответа
        // за 4 с", "HTTP 404"); empty when it did not fail or the unit is not to blame.
        QString reason;
        // The answer could not be stored on this computer (a full disk, say): the unit is not
        // to blame, and `error` holds the system's text.
        bool localFailure = false;
        // Ended by abortAll(): nothing is to be concluded about the unit.
        bool cancelled = false;
    };
    using Done = std::function<void(const Reply&)>;

    static constexpr int kTimeoutMs = 2000;

    DeviceClient();
    // Requests still in flight are aborted without calling their `done`.
    ~DeviceClient();
    DeviceClient(const DeviceClient&) = delete;
    DeviceClient& operator=(const DeviceClient&) = delete;

    // "http://" + connection + "/" + pathAndQuery
    static QString url(const QString& connection, const QString& pathAndQuery);

    void get(const QString& url, const QByteArray& accept, const Limits& limits, Done done);
    // Streams the answer body into the file as it arrives (nothing is held whole in memory);
    // on failure the partial file is removed. A file that cannot be opened or written is a
    // local failure.
    void getToFile(const QString& url, const QByteArray& accept, const QString& filePath,
                   Done done);
    // The same within the limits: a file longer than `maxBodyBytes` fails too.
    void getToFile(const QString& url, const QByteArray& accept, const QString& filePath, Done done,
                   const Limits& limits);
    void deleteResource(const QString& url, Done done);
    // A multipart form with one file part: field name, file name, content type and bytes.
    void postFile(const QString& url, const QString& fieldName, const QString& fileName,
                  const QString& contentType, const QByteArray& bytes, Done done);

    // Ends every request in flight at once; each `done` is called with `cancelled` set.
    void abortAll();
    int inFlight() const { return static_cast<int>(m_pending.size()); }

private:
    friend class PendingRequest;
    QNetworkRequest request(const QString& url) const;
    void finished(PendingRequest* request);

    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::set<PendingRequest*> m_pending;
};
