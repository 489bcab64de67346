// The scales unit simulator is the yardstick of every network test, so each of its answers is
// checked here against real loopback traffic.
#include "ScalesSimulator.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Long enough for any answer here; it only stops a broken simulator from blocking the test.
constexpr int kWaitMs = 30000;

struct HttpReply {
    bool finished = false;
    int status = 0; // 0: no HTTP answer
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QString contentType;
    QByteArray location;
};

class HttpClient {
public:
    HttpClient()
    {
        m_manager.setProxy(QNetworkProxy::NoProxy);
        // Redirect answers are what some tests look at, not where they lead.
        m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    HttpReply send(const QByteArray& verb, const QUrl& url, const QByteArray& accept = {},
                   const QByteArray& body = {})
    {
        QNetworkRequest request(url);
        if (!accept.isEmpty()) {
            request.setRawHeader("Accept", accept);
        }
        if (body.isEmpty()) {
            return wait(m_manager.sendCustomRequest(request, verb));
        }
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
        return wait(m_manager.sendCustomRequest(request, verb, body));
    }

    // A multipart form with one file part.
    HttpReply postFile(const QUrl& url, const QString& partName, const QString& fileName,
                       const QByteArray& contentType, const QByteArray& bytes)
    {
        auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setHeader(
            QNetworkRequest::ContentDispositionHeader,
            QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(partName, fileName));
        part.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        part.setBody(bytes);
        form->append(part);
        QNetworkReply* reply = m_manager.post(QNetworkRequest(url), form);
        form->setParent(reply);
        return wait(reply);
    }

    HttpReply postForm(const QUrl& url, const QByteArray& body)
    {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        return wait(m_manager.post(request, body));
    }

private:
    static HttpReply wait(QNetworkReply* reply)
    {
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        HttpReply result;
        result.finished = reply->isFinished();
        if (!result.finished) {
            reply->abort();
        }
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.error = reply->error();
        result.body = reply->readAll();
        result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        result.location = reply->rawHeader("Location");
        reply->deleteLater();
        return result;
    }

    QNetworkAccessManager m_manager;
};

// What came back on a plain TCP connection after sending `request`, until the simulator closed
// it or `done` said enough.
struct RawExchange {
    QByteArray received;
    bool closed = false;
};

// The same, `enough` looking at what came so far; `pieces` counts the reads that brought bytes.
RawExchange exchangeRawUntil(QTcpSocket& socket, const ScalesSimulator& simulator,
                             const QByteArray& request,
                             const std::function<bool(const QByteArray&)>& enough,
                             int* pieces = nullptr)
{
    RawExchange exchange;
    socket.connectToHost(QHostAddress::LocalHost, simulator.port());
    if (!socket.waitForConnected(kWaitMs)) {
        return exchange;
    }
    socket.write(request);
    socket.waitForBytesWritten(kWaitMs);
    const QDeadlineTimer deadline(kWaitMs);
    const auto take = [&] {
        const QByteArray piece = socket.readAll();
        exchange.received += piece;
        if (pieces && !piece.isEmpty()) {
            ++*pieces;
        }
    };
    while (socket.state() == QAbstractSocket::ConnectedState && !enough(exchange.received) &&
           !deadline.hasExpired()) {
        socket.waitForReadyRead(50);
        take();
    }
    take();
    exchange.closed = socket.state() != QAbstractSocket::ConnectedState;
    return exchange;
}

RawExchange exchangeRaw(QTcpSocket& socket, const ScalesSimulator& simulator,
                        const QByteArray& request, const std::function<bool()>& done)
{
    return exchangeRawUntil(socket, simulator, request, [&](const QByteArray&) { return done(); });
}

// The body bytes after the headers, empty while the headers are incomplete.
QByteArray bodyOf(const QByteArray& received)
{
    const qsizetype end = received.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : received.mid(end + 4);
}

QByteArray statusRequest()
{
    return QByteArrayLiteral("GET /get_deviceStatus HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

QJsonObject jsonObject(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << body.left(200).toStdString();
    return document.object();
}

QJsonArray registrations(const QByteArray& body)
{
    return jsonObject(body).value(QStringLiteral("reportTable")).toArray();
}

bool isJson(const QByteArray& body)
{
    QJsonParseError error{};
    QJsonDocument::fromJson(body, &error);
    return error.error == QJsonParseError::NoError;
}

// Bytes a careless multipart reader would mangle: line ends, a boundary-like line, a zero byte,
// every byte value and Cyrillic text.
QByteArray awkwardBytes(int repeat)
{
    QByteArray bytes = QByteArrayLiteral("[{\"code\": \"1\"}]\r\n--boundary\r\n\0\r\n\r\n");
    for (int value = 0; value < 256; ++value) {
        bytes += static_cast<char>(value);
    }
    bytes += QStringLiteral("Товар «Ёлка»\n").toUtf8();
    return bytes.repeated(repeat);
}

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(ScalesSimTest, StartsOnAFreeLoopbackPortAndStopsCleanly)
{
    ScalesSimulator simulator;
    ASSERT_TRUE(simulator.isRunning());
    EXPECT_NE(simulator.port(), 0);
    EXPECT_EQ(simulator.connection(), QStringLiteral("127.0.0.1:%1").arg(simulator.port()));
    EXPECT_TRUE(QFileInfo(simulator.uploadDir()).isDir()) << simulator.uploadDir().toStdString();
    EXPECT_TRUE(simulator.requests().isEmpty());
    EXPECT_TRUE(simulator.stop());
    EXPECT_FALSE(simulator.isRunning());
}

TEST(ScalesSimTest, HelpListsEveryOptionAndMistakesAreRefused)
{
    QProcess help;
    help.start(QStringLiteral(KVARNEL_SCALES_SIM), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(kWaitMs));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    for (const char* option : {"--address",          "--port",        "--code",
                               "--code-as-number",   "--status-body", "--udp-port",
                               "--no-udp",           "--udp-payload", "--udp-payload-size",
                               "--upload-dir",       "--request-log", "--report-file",
                               "--report-count",     "--report-seed", "--report-goods",
                               "--report-operators", "--fault",       "--redirect-to",
                               "--trickle-ms",       "--help"}) {
        const QRegularExpression line(
            QStringLiteral("(^|\\n) +%1( |\\n)").arg(QRegularExpression::escape(option)));
        EXPECT_TRUE(text.contains(line)) << option;
    }
    for (const char* kind : {"404", "500", "hang", "close", "redirect", "redirect307", "not-json",
                             "array", "no-code", "code-zero", "truncated", "trickle", "endless"}) {
        const QRegularExpression line(
            QStringLiteral("\\n +%1 +\\S").arg(QRegularExpression::escape(kind)));
        EXPECT_TRUE(text.contains(line)) << kind;
    }

    const std::vector<QStringList> mistakes{
        {QStringLiteral("--bogus")},
        {QStringLiteral("--port"), QStringLiteral("http")},
        {QStringLiteral("--port"), QStringLiteral("70000")},
        {QStringLiteral("--address"), QStringLiteral("localhost")},
        {QStringLiteral("--fault"), QStringLiteral("slow")},
        {QStringLiteral("--fault"), QStringLiteral("array@/get_reportTable")},
        {QStringLiteral("--report-count")},
        {QStringLiteral("--report-file"), QStringLiteral("/nonexistent/report.json")},
        // A redirect needs somewhere to point; the slow bodies are status answers only.
        {QStringLiteral("--fault"), QStringLiteral("redirect")},
        {QStringLiteral("--fault"), QStringLiteral("redirect307@/set_packTable")},
        {QStringLiteral("--redirect-to"), QString()},
        {QStringLiteral("--fault"), QStringLiteral("trickle@/get_reportTable")},
        {QStringLiteral("--fault"), QStringLiteral("endless@/clear_packTable")},
        {QStringLiteral("--trickle-ms"), QStringLiteral("soon")},
    };
    for (const QStringList& arguments : mistakes) {
        QProcess process;
        process.start(QStringLiteral(KVARNEL_SCALES_SIM), arguments);
        ASSERT_TRUE(process.waitForFinished(kWaitMs)) << arguments.join(' ').toStdString();
        EXPECT_NE(process.exitCode(), 0) << arguments.join(' ').toStdString();
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        EXPECT_FALSE(process.readAllStandardError().isEmpty());
    }
}

TEST(ScalesSimTest, StatusAnswerCarriesTheCodeAsStringOrNumber)
{
    struct Case {
        QStringList arguments;
        QJsonValue code;
    };
    const std::vector<Case> cases{
        {{}, QStringLiteral("12345")},
        {{QStringLiteral("--code"), QStringLiteral("17")}, QStringLiteral("17")},
        {{QStringLiteral("--code"), QStringLiteral("17"), QStringLiteral("--code-as-number")}, 17},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments.join(' ').toStdString());
        ScalesSimulator simulator(test.arguments);
        ASSERT_TRUE(simulator.isRunning());
        HttpClient client;
        const HttpReply reply =
            client.send("GET", simulator.url(QStringLiteral("/get_deviceStatus")));
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.contentType.startsWith(QStringLiteral("application/json")))
            << reply.contentType.toStdString();
        const QJsonObject status = jsonObject(reply.body);
        EXPECT_EQ(status.value(QStringLiteral("code")), test.code);
        EXPECT_EQ(status.value(QStringLiteral("name")).toString(),
                  QStringLiteral("Весы-симулятор"));
        EXPECT_TRUE(status.value(QStringLiteral("version")).isString());
    }
}

TEST(ScalesSimTest, StatusBodyOptionIsSentVerbatim)
{
    const QString body = QStringLiteral("{\"code\": \"Весы\"}  trailing words");
    ScalesSimulator simulator({QStringLiteral("--status-body"), body});
    HttpClient client;
    const HttpReply reply = client.send("GET", simulator.url(QStringLiteral("/get_deviceStatus")));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, body.toUtf8());
}

TEST(ScalesSimTest, ClearRequestsAnswerOkWithoutBody)
{
    ScalesSimulator simulator;
    HttpClient client;
    const QStringList paths{QStringLiteral("/clear_packTable"),
                            QStringLiteral("/clear_operatorTable")};
    for (const QString& path : paths) {
        const HttpReply reply = client.send("DELETE", simulator.url(path));
        EXPECT_EQ(reply.status, 200) << path.toStdString();
        EXPECT_TRUE(reply.body.isEmpty());
    }
    const QList<QJsonObject> log = simulator.requests();
    ASSERT_EQ(log.size(), 2);
    for (int index = 0; index < 2; ++index) {
        EXPECT_EQ(log[index].value(QStringLiteral("method")).toString(), QStringLiteral("DELETE"));
        EXPECT_EQ(log[index].value(QStringLiteral("path")).toString(), paths[index]);
        EXPECT_FALSE(log[index].contains(QStringLiteral("part")));
    }
}

TEST(ScalesSimTest, UploadsAreKeptByteForByteAndLogged)
{
    ScalesSimulator simulator;
    HttpClient client;
    struct Upload {
        QString path;
        QString fileName;
        QByteArray contentType;
        QByteArray bytes;
    };
    // The third one has the first one's name: both copies must survive.
    const std::vector<Upload> uploads{
        {QStringLiteral("/set_packTable"), QStringLiteral("packTable.json"), "application/json",
         awkwardBytes(1)},
        {QStringLiteral("/set_operatorTable"), QStringLiteral("operatorTable.json"),
         "application/octet-stream", awkwardBytes(700)},
        {QStringLiteral("/set_packTable"), QStringLiteral("packTable.json"), "application/json",
         QByteArrayLiteral("[]")},
    };
    for (const Upload& upload : uploads) {
        const HttpReply reply =
            client.postFile(simulator.url(upload.path), QStringLiteral("upload"), upload.fileName,
                            upload.contentType, upload.bytes);
        EXPECT_EQ(reply.status, 200) << upload.path.toStdString();
    }

    const QList<QJsonObject> log = simulator.requests();
    ASSERT_EQ(log.size(), int(uploads.size()));
    for (int index = 0; index < log.size(); ++index) {
        const QJsonObject& entry = log[index];
        const Upload& upload = uploads[index];
        SCOPED_TRACE(index);
        EXPECT_EQ(entry.value(QStringLiteral("seq")).toInt(), index + 1);
        EXPECT_EQ(entry.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        EXPECT_EQ(entry.value(QStringLiteral("path")).toString(), upload.path);
        EXPECT_EQ(entry.value(QStringLiteral("part")).toString(), QStringLiteral("upload"));
        EXPECT_EQ(entry.value(QStringLiteral("filename")).toString(), upload.fileName);
        EXPECT_EQ(entry.value(QStringLiteral("contentType")).toString().toUtf8(),
                  upload.contentType);
        EXPECT_EQ(entry.value(QStringLiteral("size")).toInteger(), upload.bytes.size());
        const QString saved = entry.value(QStringLiteral("saved")).toString();
        EXPECT_EQ(saved, QDir(simulator.uploadDir())
                             .filePath(QStringLiteral("%1-%2")
                                           .arg(index + 1, 4, 10, QLatin1Char('0'))
                                           .arg(upload.fileName)));
        EXPECT_EQ(readFile(saved), upload.bytes);
    }
}

TEST(ScalesSimTest, PostWithoutTheUploadPartIsRefused)
{
    ScalesSimulator simulator;
    HttpClient client;
    const HttpReply wrongPart =
        client.postFile(simulator.url(QStringLiteral("/set_packTable")), QStringLiteral("file"),
                        QStringLiteral("packTable.json"), "application/json", "[]");
    EXPECT_EQ(wrongPart.status, 400);
    const HttpReply noForm =
        client.postForm(simulator.url(QStringLiteral("/set_operatorTable")), "upload=[]");
    EXPECT_EQ(noForm.status, 400);

    const QList<QJsonObject> log = simulator.requests();
    ASSERT_EQ(log.size(), 2);
    // The log says what was sent instead, and nothing was kept.
    EXPECT_EQ(log[0].value(QStringLiteral("part")).toString(), QStringLiteral("file"));
    EXPECT_EQ(log[0].value(QStringLiteral("saved")).toString(), QString());
    EXPECT_EQ(log[1].value(QStringLiteral("part")).toString(), QString());
    EXPECT_EQ(log[1].value(QStringLiteral("size")).toInt(), 0);
    EXPECT_TRUE(QDir(simulator.uploadDir()).isEmpty());
}

TEST(ScalesSimTest, AnythingElseIsNotFoundButLogged)
{
    ScalesSimulator simulator;
    HttpClient client;
    struct Request {
        QByteArray verb;
        QString path;
        QByteArray body;
    };
    const std::vector<Request> requests{
        {"GET", QStringLiteral("/"), {}},
        {"GET", QStringLiteral("/get_packTable"), {}},
        {"GET", QStringLiteral("/clear_packTable"), {}},
        {"DELETE", QStringLiteral("/get_deviceStatus"), {}},
        {"PUT", QStringLiteral("/set_packTable"), "[]"},
        {"GET", QStringLiteral("/get_deviceStatus/extra"), {}},
    };
    for (const Request& request : requests) {
        EXPECT_EQ(client.send(request.verb, simulator.url(request.path), {}, request.body).status,
                  404)
            << request.verb.toStdString() << ' ' << request.path.toStdString();
    }
    const HttpReply upload =
        client.postFile(simulator.url(QStringLiteral("/set_goodsTable")), QStringLiteral("upload"),
                        QStringLiteral("goods.json"), "application/json", "[]");
    EXPECT_EQ(upload.status, 404);

    const QList<QJsonObject> log = simulator.requests();
    ASSERT_EQ(log.size(), int(requests.size()) + 1);
    for (int index = 0; index < int(requests.size()); ++index) {
        EXPECT_EQ(log[index].value(QStringLiteral("method")).toString().toUtf8(),
                  requests[index].verb);
        EXPECT_EQ(log[index].value(QStringLiteral("path")).toString(), requests[index].path);
    }
    EXPECT_EQ(log.last().value(QStringLiteral("saved")).toString(), QString());
    EXPECT_TRUE(QDir(simulator.uploadDir()).isEmpty());
}

TEST(ScalesSimTest, RequestLogKeepsArrivalOrderQueryAndAccept)
{
    ScalesSimulator simulator;
    HttpClient client;
    const QByteArray query = "fromDateTime=2024-01-02%2000:00:00&toDateTime=2024-01-03";
    const QUrl url = QUrl::fromEncoded("http://" + simulator.connection().toLatin1() +
                                       "/get_reportTable?" + query);
    EXPECT_EQ(client.send("GET", simulator.url(QStringLiteral("/get_deviceStatus")), "*/*").status,
              200);
    EXPECT_EQ(client.send("GET", url, "application/json").status, 200);
    EXPECT_EQ(client.send("DELETE", simulator.url(QStringLiteral("/clear_packTable"))).status, 200);

    const QList<QJsonObject> log = simulator.requests();
    ASSERT_EQ(log.size(), 3);
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(log[index].value(QStringLiteral("seq")).toInt(), index + 1);
    }
    EXPECT_EQ(log[0].value(QStringLiteral("path")).toString(), QStringLiteral("/get_deviceStatus"));
    EXPECT_EQ(log[0].value(QStringLiteral("query")).toString(), QString());
    EXPECT_EQ(log[0].value(QStringLiteral("accept")).toString(), QStringLiteral("*/*"));
    EXPECT_EQ(log[1].value(QStringLiteral("path")).toString(), QStringLiteral("/get_reportTable"));
    EXPECT_EQ(log[1].value(QStringLiteral("query")).toString().toLatin1(), query);
    EXPECT_EQ(log[1].value(QStringLiteral("accept")).toString(),
              QStringLiteral("application/json"));
    EXPECT_EQ(log[2].value(QStringLiteral("method")).toString(), QStringLiteral("DELETE"));
}

TEST(ScalesSimTest, ReportFileIsServedUnchanged)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("report.json"));
    // Several blocks long and not JSON at all: the simulator must not look inside.
    const QByteArray bytes = awkwardBytes(1200);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    ScalesSimulator simulator({QStringLiteral("--report-file"), path});
    HttpClient client;
    for (int round = 0; round < 2; ++round) {
        const HttpReply reply =
            client.send("GET", simulator.url(QStringLiteral("/get_reportTable")));
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.body == bytes) << "got " << reply.body.size() << " of " << bytes.size();
    }
}

TEST(ScalesSimTest, GeneratedRegistrationsHaveEveryMember)
{
    ScalesSimulator simulator({QStringLiteral("--report-count"), QStringLiteral("300"),
                               QStringLiteral("--code"), QStringLiteral("777"),
                               QStringLiteral("--report-goods"), QStringLiteral("5"),
                               QStringLiteral("--report-operators"), QStringLiteral("3")});
    HttpClient client;
    const HttpReply reply = client.send(
        "GET", simulator.url(QStringLiteral(
                   "/get_reportTable?fromDateTime=2024-02-28%2000:00:00&toDateTime=2024-03-01")));
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.contentType.startsWith(QStringLiteral("application/json")));
    const QJsonArray table = registrations(reply.body);
    ASSERT_EQ(table.size(), 300);

    const QStringList numbers{QStringLiteral("id"),       QStringLiteral("number"),
                              QStringLiteral("weightGr"), QStringLiteral("minGr"),
                              QStringLiteral("maxGr"),    QStringLiteral("tareGr")};
    const QStringList texts{QStringLiteral("datetime"),     QStringLiteral("scalesCode"),
                            QStringLiteral("packCode"),     QStringLiteral("packName"),
                            QStringLiteral("operatorCode"), QStringLiteral("operatorName")};
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QDateTime previous;
    int under = 0;
    int over = 0;
    for (int index = 0; index < table.size(); ++index) {
        const QJsonObject registration = table[index].toObject();
        SCOPED_TRACE(QJsonDocument(registration).toJson(QJsonDocument::Compact).toStdString());
        ASSERT_EQ(registration.size(), 12);
        for (const QString& name : numbers) {
            EXPECT_TRUE(registration.value(name).isDouble()) << name.toStdString();
        }
        for (const QString& name : texts) {
            EXPECT_TRUE(registration.value(name).isString()) << name.toStdString();
        }
        EXPECT_EQ(registration.value(QStringLiteral("id")).toInt(), index + 1);
        EXPECT_EQ(registration.value(QStringLiteral("scalesCode")).toString(),
                  QStringLiteral("777"));
        const int pack = registration.value(QStringLiteral("packCode")).toString().toInt();
        EXPECT_TRUE(pack >= 1 && pack <= 5);
        EXPECT_EQ(registration.value(QStringLiteral("packName")).toString(),
                  QStringLiteral("Товар %1").arg(pack));
        const int person = registration.value(QStringLiteral("operatorCode")).toString().toInt();
        EXPECT_TRUE(person >= 1 && person <= 3);
        EXPECT_EQ(registration.value(QStringLiteral("operatorName")).toString(),
                  QStringLiteral("Оператор %1").arg(person));

        const int weight = registration.value(QStringLiteral("weightGr")).toInt();
        const int minimum = registration.value(QStringLiteral("minGr")).toInt();
        const int maximum = registration.value(QStringLiteral("maxGr")).toInt();
        EXPECT_LE(minimum, maximum);
        EXPECT_GT(weight, 0);
        under += weight < minimum ? 1 : 0;
        over += weight > maximum ? 1 : 0;

        const QString text = registration.value(QStringLiteral("datetime")).toString();
        QDateTime time = QDateTime::fromString(text, format);
        ASSERT_TRUE(time.isValid()) << text.toStdString();
        // Read as UTC so that no clock change lies between two registrations.
        time.setTimeSpec(Qt::UTC);
        if (index == 0) {
            EXPECT_EQ(text, QStringLiteral("2024-02-28 08:00:00"));
        } else {
            const qint64 step = previous.secsTo(time);
            EXPECT_TRUE(step >= 5 && step <= 90) << step;
        }
        previous = time;
    }
    // Mostly within the limits, sometimes outside on either side.
    EXPECT_GT(under, 0);
    EXPECT_GT(over, 0);
    EXPECT_LT(under + over, table.size() / 2);
}

TEST(ScalesSimTest, GeneratedRegistrationsStartOnTheRequestedDay)
{
    ScalesSimulator simulator;
    HttpClient client;
    const std::vector<std::pair<QString, QString>> cases{
        {QString(), QStringLiteral("2023-05-17 08:00:00")},
        {QStringLiteral("?fromDateTime=2024-02-29%2013:45:00"),
         QStringLiteral("2024-02-29 08:00:00")},
        {QStringLiteral("?fromDateTime=2024-12-31"), QStringLiteral("2024-12-31 08:00:00")},
        {QStringLiteral("?fromDateTime=03.01.2025%2000:00:00"),
         QStringLiteral("2025-01-03 08:00:00")},
        {QStringLiteral("?fromDateTime=yesterday"), QStringLiteral("2023-05-17 08:00:00")},
    };
    for (const auto& [query, first] : cases) {
        const HttpReply reply =
            client.send("GET", simulator.url(QStringLiteral("/get_reportTable") + query));
        const QJsonArray table = registrations(reply.body);
        ASSERT_EQ(table.size(), 3) << query.toStdString();
        EXPECT_EQ(table[0].toObject().value(QStringLiteral("datetime")).toString(), first)
            << query.toStdString();
    }
}

TEST(ScalesSimTest, GeneratedDocumentDependsOnlyOnItsOptions)
{
    const auto arguments = [](const char* seed) {
        return QStringList{QStringLiteral("--report-count"), QStringLiteral("20000"),
                           QStringLiteral("--report-seed"), QString::fromLatin1(seed)};
    };
    ScalesSimulator first(arguments("7"));
    ScalesSimulator second(arguments("7"));
    ScalesSimulator other(arguments("8"));
    HttpClient client;
    const QString path = QStringLiteral("/get_reportTable?fromDateTime=2024-03-01");
    const QByteArray body = client.send("GET", first.url(path)).body;
    // Many pieces of the stream: the count must still be exact.
    EXPECT_EQ(registrations(body).size(), 20000);
    EXPECT_TRUE(client.send("GET", first.url(path)).body == body);
    EXPECT_TRUE(client.send("GET", second.url(path)).body == body);
    const QByteArray another = client.send("GET", other.url(path)).body;
    EXPECT_EQ(registrations(another).size(), 20000);
    EXPECT_FALSE(another == body);
}

TEST(ScalesSimTest, FaultsChangeTheAnswersTheyAreMeantFor)
{
    using BodyCheck = std::function<void(const QByteArray&)>;
    struct Expectation {
        QByteArray verb;
        QString path;
        int status;
        BodyCheck body;
    };
    struct Case {
        QStringList faults;
        std::vector<Expectation> expectations;
    };
    const BodyCheck anyBody = [](const QByteArray&) {};
    const BodyCheck emptyBody = [](const QByteArray& body) { EXPECT_TRUE(body.isEmpty()); };
    const BodyCheck goodStatus = [](const QByteArray& body) {
        EXPECT_EQ(jsonObject(body).value(QStringLiteral("code")).toString(),
                  QStringLiteral("12345"));
    };
    const BodyCheck goodReport = [](const QByteArray& body) {
        EXPECT_EQ(registrations(body).size(), 3);
    };
    const QString status = QStringLiteral("/get_deviceStatus");
    const QString clear = QStringLiteral("/clear_packTable");
    const QString report = QStringLiteral("/get_reportTable");
    const std::vector<Case> cases{
        {{QStringLiteral("404")},
         {{"GET", status, 404, emptyBody}, {"DELETE", clear, 404, emptyBody}}},
        {{QStringLiteral("500")},
         {{"GET", report, 500, emptyBody}, {"GET", status, 500, emptyBody}}},
        {{QStringLiteral("500@/get_reportTable")},
         {{"GET", report, 500, emptyBody}, {"GET", status, 200, goodStatus}}},
        // The first fault that applies wins.
        {{QStringLiteral("404@/clear_packTable"), QStringLiteral("500")},
         {{"DELETE", clear, 404, emptyBody}, {"GET", status, 500, emptyBody}}},
        {{QStringLiteral("not-json")},
         {{"GET", status, 200, [](const QByteArray& body) { EXPECT_FALSE(isJson(body)); }},
          {"GET", report, 200, goodReport}}},
        {{QStringLiteral("array@/get_deviceStatus")},
         {{"GET", status, 200,
           [](const QByteArray& body) {
               EXPECT_EQ(QJsonDocument::fromJson(body).array(), QJsonArray({1, 2}));
           }}}},
        {{QStringLiteral("no-code")},
         {{"GET", status, 200,
           [](const QByteArray& body) {
               const QJsonObject object = jsonObject(body);
               EXPECT_FALSE(object.isEmpty());
               EXPECT_FALSE(object.contains(QStringLiteral("code")));
           }},
          {"DELETE", clear, 200, emptyBody}}},
        {{QStringLiteral("code-zero")},
         {{"GET", status, 200,
           [](const QByteArray& body) {
               EXPECT_EQ(jsonObject(body).value(QStringLiteral("code")).toString(),
                         QStringLiteral("0"));
           }}}},
        {{QStringLiteral("truncated")},
         {{"GET", status, 200,
           [](const QByteArray& body) {
               EXPECT_TRUE(body.startsWith("{\"name\"")) << body.toStdString();
               EXPECT_FALSE(isJson(body));
           }},
          {"GET", report, 200, goodReport}}},
    };
    HttpClient client;
    for (const Case& test : cases) {
        QStringList arguments;
        for (const QString& fault : test.faults) {
            arguments << QStringLiteral("--fault") << fault;
        }
        SCOPED_TRACE(arguments.join(' ').toStdString());
        ScalesSimulator simulator(arguments);
        ASSERT_TRUE(simulator.isRunning());
        for (const Expectation& expectation : test.expectations) {
            SCOPED_TRACE(expectation.verb.toStdString() + ' ' + expectation.path.toStdString());
            const HttpReply reply = client.send(expectation.verb, simulator.url(expectation.path));
            EXPECT_EQ(reply.status, expectation.status);
            expectation.body(reply.body);
        }
        // Faulty answers are logged like any other.
        EXPECT_EQ(simulator.requests().size(), int(test.expectations.size()));
    }
}

TEST(ScalesSimTest, CloseFaultBreaksTheAnswerOffAndClosesTheConnection)
{
    ScalesSimulator simulator({QStringLiteral("--fault"), QStringLiteral("close@/get_deviceStatus"),
                               QStringLiteral("--fault"),
                               QStringLiteral("close@/clear_packTable")});
    const std::vector<std::pair<QByteArray, QString>> requests{
        {"GET", QStringLiteral("/get_deviceStatus")},
        {"DELETE", QStringLiteral("/clear_packTable")},
    };
    HttpClient client;
    int logged = 0;
    for (const auto& [verb, path] : requests) {
        SCOPED_TRACE(verb.toStdString() + ' ' + path.toStdString());
        QTcpSocket socket;
        const RawExchange exchange =
            exchangeRaw(socket, simulator,
                        verb + ' ' + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                        [] { return false; });
        EXPECT_TRUE(exchange.closed);
        // Fewer body bytes than the headers promise.
        const qsizetype headersEnd = exchange.received.indexOf("\r\n\r\n");
        ASSERT_GT(headersEnd, 0) << exchange.received.toStdString();
        static const QRegularExpression promise(QStringLiteral("\r\nContent-Length: (\\d+)\r\n"),
                                                QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch length =
            promise.match(QString::fromLatin1(exchange.received.left(headersEnd + 2)));
        ASSERT_TRUE(length.hasMatch()) << exchange.received.toStdString();
        EXPECT_LT(exchange.received.size() - headersEnd - 4, length.captured(1).toInt());

        const HttpReply broken = client.send(verb, simulator.url(path));
        EXPECT_TRUE(broken.finished);
        EXPECT_NE(broken.error, QNetworkReply::NoError);
        // Exactly one request each: an answer had begun, so the client did not try again.
        logged += 2;
        EXPECT_EQ(simulator.requests().size(), logged);
    }
    EXPECT_EQ(client.send("DELETE", simulator.url(QStringLiteral("/clear_operatorTable"))).status,
              200);
}

TEST(ScalesSimTest, HangFaultKeepsTheRequestUnansweredUntilTheSimulatorStops)
{
    ScalesSimulator simulator(
        {QStringLiteral("--fault"), QStringLiteral("hang@/get_deviceStatus")});
    QTcpSocket hung;
    const RawExchange waiting = exchangeRaw(hung, simulator, statusRequest(),
                                            [&] { return simulator.requests().size() == 1; });
    ASSERT_EQ(simulator.requests().size(), 1);

    // The simulator goes on serving others meanwhile; the hung request still has nothing.
    HttpClient client;
    EXPECT_EQ(client.send("DELETE", simulator.url(QStringLiteral("/clear_packTable"))).status, 200);
    hung.waitForReadyRead(0);
    EXPECT_FALSE(waiting.closed);
    EXPECT_TRUE(waiting.received.isEmpty());
    EXPECT_TRUE(hung.readAll().isEmpty());
    EXPECT_EQ(hung.state(), QAbstractSocket::ConnectedState);

    // Stopping ends the hung request without an answer, and the process ends by itself.
    EXPECT_TRUE(simulator.stop());
    const QDeadlineTimer deadline(kWaitMs);
    QByteArray late;
    while (hung.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        hung.waitForReadyRead(50);
        late += hung.readAll();
    }
    EXPECT_NE(hung.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(late.isEmpty()) << late.toStdString();
}

TEST(ScalesSimTest, RedirectFaultsPointToTheSameResourceElsewhere)
{
    const QString elsewhere = QStringLiteral("http://127.0.0.1:9/unit");
    ScalesSimulator simulator(
        {QStringLiteral("--fault"), QStringLiteral("redirect307@/set_packTable"),
         QStringLiteral("--fault"), QStringLiteral("redirect@/get_deviceStatus"),
         QStringLiteral("--redirect-to"), elsewhere});
    ASSERT_TRUE(simulator.isRunning());
    HttpClient client;
    struct Case {
        QByteArray verb;
        QString pathAndQuery;
        int status;
        QByteArray location; // empty: none
    };
    const std::vector<Case> cases{
        {"GET", QStringLiteral("/get_deviceStatus"), 302,
         "http://127.0.0.1:9/unit/get_deviceStatus"},
        {"GET", QStringLiteral("/get_deviceStatus?a=1&b=%20"), 302,
         "http://127.0.0.1:9/unit/get_deviceStatus?a=1&b=%20"},
        {"POST", QStringLiteral("/set_packTable"), 307, "http://127.0.0.1:9/unit/set_packTable"},
        {"DELETE", QStringLiteral("/clear_packTable"), 200, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.verb.toStdString() + ' ' + test.pathAndQuery.toStdString());
        const QUrl url = QUrl::fromEncoded("http://" + simulator.connection().toLatin1() +
                                           test.pathAndQuery.toLatin1());
        const HttpReply reply =
            test.verb == "POST"
                ? client.postFile(url, QStringLiteral("upload"), QStringLiteral("packTable.json"),
                                  "application/json", "[]")
                : client.send(test.verb, url);
        EXPECT_TRUE(reply.finished);
        EXPECT_EQ(reply.status, test.status);
        EXPECT_EQ(reply.location, test.location);
    }
    // Redirected requests are logged like any other.
    EXPECT_EQ(simulator.requests().size(), int(cases.size()));
}

TEST(ScalesSimTest, TrickleFaultSendsTheStatusBodyOneByteAtATime)
{
    const QByteArray body = R"({"code":"5"})";
    ScalesSimulator simulator({QStringLiteral("--status-body"), QString::fromLatin1(body),
                               QStringLiteral("--fault"), QStringLiteral("trickle"),
                               QStringLiteral("--trickle-ms"), QStringLiteral("150")});
    ASSERT_TRUE(simulator.isRunning());
    QTcpSocket socket;
    int pieces = 0;
    const RawExchange exchange = exchangeRawUntil(
        socket, simulator,
        "GET /get_deviceStatus HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
        [&](const QByteArray& received) { return bodyOf(received).size() >= body.size(); },
        &pieces);
    EXPECT_TRUE(exchange.received.startsWith("HTTP/1.1 200 ")) << exchange.received.toStdString();
    EXPECT_TRUE(exchange.received.contains("\r\nContent-Length: 12\r\n"));
    EXPECT_EQ(bodyOf(exchange.received), body);
    // Paused between bytes: it came in many reads, not in one or two.
    EXPECT_GT(pieces, body.size() / 2);
}

TEST(ScalesSimTest, EndlessFaultStreamsUntilTheClientGoesAway)
{
    ScalesSimulator simulator({QStringLiteral("--code"), QStringLiteral("17"),
                               QStringLiteral("--fault"), QStringLiteral("endless")});
    ASSERT_TRUE(simulator.isRunning());
    constexpr qsizetype kEnough = 256 * 1024;
    // More clients than the simulator has workers: each must free its worker on leaving.
    for (int client = 0; client < 40; ++client) {
        SCOPED_TRACE(client);
        QTcpSocket socket;
        const RawExchange exchange =
            exchangeRawUntil(socket, simulator, statusRequest(), [&](const QByteArray& received) {
                return bodyOf(received).size() >= kEnough;
            });
        ASSERT_GE(bodyOf(exchange.received).size(), kEnough);
        EXPECT_FALSE(exchange.closed);
        EXPECT_TRUE(exchange.received.startsWith("HTTP/1.1 200 "));
        EXPECT_TRUE(exchange.received.contains("\r\nTransfer-Encoding: chunked\r\n"));
        // Chunked: the opening and the filler pieces have their sizes between them.
        EXPECT_TRUE(bodyOf(exchange.received).contains(R"({"code": "17", "filler": ")"));
        EXPECT_TRUE(bodyOf(exchange.received).contains(QByteArray(4096, 'x')));
        socket.abort();
    }
    HttpClient client;
    EXPECT_EQ(client.send("DELETE", simulator.url(QStringLiteral("/clear_packTable"))).status, 200);
    EXPECT_EQ(simulator.requests().size(), 41);
}

TEST(ScalesSimTest, SlowAndEndlessAnswersEndWhenTheSimulatorStops)
{
    const std::vector<QStringList> cases{
        // A pause far longer than any wait here.
        {QStringLiteral("--fault"), QStringLiteral("trickle"), QStringLiteral("--trickle-ms"),
         QStringLiteral("3600000")},
        {QStringLiteral("--fault"), QStringLiteral("endless")},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        ScalesSimulator simulator(arguments);
        ASSERT_TRUE(simulator.isRunning());
        QTcpSocket socket;
        const RawExchange started =
            exchangeRawUntil(socket, simulator, statusRequest(), [](const QByteArray& received) {
                return !bodyOf(received).isEmpty();
            });
        ASSERT_FALSE(bodyOf(started.received).isEmpty());
        ASSERT_FALSE(started.closed);

        // The process ends by itself, and the unfinished answer goes with it.
        EXPECT_TRUE(simulator.stop());
        const QDeadlineTimer deadline(kWaitMs);
        while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            socket.waitForReadyRead(50);
            socket.readAll();
        }
        EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState);
    }
}

TEST(ScalesSimTest, DiscoveryAnswersRequestsFromTheHttpPort)
{
    struct Case {
        QStringList arguments;
        QByteArray answer;
    };
    const std::vector<Case> cases{
        {{}, "responseTovlin:12345"},
        {{QStringLiteral("--code"), QStringLiteral("777")}, "responseTovlin:777"},
        {{QStringLiteral("--udp-payload"), QStringLiteral("RESPONSETovlin:5")}, "RESPONSETovlin:5"},
        {{QStringLiteral("--udp-payload"), QStringLiteral("responseTovlin:")}, "responseTovlin:"},
        {{QStringLiteral("--udp-payload-size"), QStringLiteral("2000")},
         QByteArray("responseTovlin:") + QByteArray(2000 - 15, '1')},
    };
    // Everything but the exact request is ignored; they go first, so an answer to any of them
    // would arrive before the answer to the real request.
    const std::vector<QByteArray> ignored{"requestTovlin\n", "REQUESTTOVLIN", "requestTovli",
                                          "responseTovlin:1", QByteArray(13, '\0')};
    for (const Case& test : cases) {
        const quint16 udpPort = freeUdpPort();
        ASSERT_NE(udpPort, 0);
        SCOPED_TRACE(test.arguments.join(' ').toStdString());
        ScalesSimulator simulator(
            QStringList{QStringLiteral("--udp-port"), QString::number(udpPort)} + test.arguments);
        ASSERT_TRUE(simulator.isRunning());

        QUdpSocket console;
        ASSERT_TRUE(console.bind(QHostAddress::LocalHost, 0));
        for (const QByteArray& datagram : ignored) {
            console.writeDatagram(datagram, QHostAddress::LocalHost, udpPort);
        }
        console.writeDatagram(QByteArrayLiteral("requestTovlin"), QHostAddress::LocalHost, udpPort);
        ASSERT_TRUE(console.hasPendingDatagrams() || console.waitForReadyRead(kWaitMs));
        const QNetworkDatagram answer = console.receiveDatagram();
        EXPECT_EQ(answer.data(), test.answer);
        EXPECT_EQ(answer.senderAddress(), QHostAddress(QHostAddress::LocalHost));
        EXPECT_EQ(answer.senderPort(), simulator.port());
        EXPECT_FALSE(console.hasPendingDatagrams());
        // Discovery is no HTTP request.
        EXPECT_TRUE(simulator.requests().isEmpty());
    }
}

} // namespace
