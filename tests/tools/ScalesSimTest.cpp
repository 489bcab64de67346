// The scales unit simulator is the yardstick of every network test, so each of its answers is
// checked here against real loopback traffic.
#include "ScalesSimulator.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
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
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// Long enough for any answer here; it only stops a broken simulator from blocking the test.
constexpr int kWaitMs = 30000;

// The outcome of one QNetworkReply, copied out by HttpClient before the reply is deleted. Tests
// read these fields after the reply object is gone. When finished is false, the wait ran out and
// the reply was aborted, so the other fields describe the aborted reply.
struct HttpReply {
    bool finished = false;
    int status = 0; // 0: no HTTP answer
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QString contentType;
    // The raw Location header, or empty when there is none. Tests compare it byte for byte with
    // the redirect target they expect, so no URL normalisation happens here.
    QByteArray location;
};

// A blocking client over one QNetworkAccessManager. Each call sends a request, then runs a local
// event loop until the reply finishes or kWaitMs passes, and converts the reply into an HttpReply.
// start() leaves a reply running, and take() collects it later. Every path ends in wait(), which
// schedules deletion of the reply.
class HttpClient {
public:
    HttpClient()
    {
        // Loopback requests must go straight to the simulator, even when the environment sets up a
        // proxy.
        m_manager.setProxy(QNetworkProxy::NoProxy);
        // Redirect answers are what some tests look at, not where they lead.
        m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    // Any verb goes through sendCustomRequest, so DELETE, PUT and even odd verbs are sent exactly
    // as given. An Accept header is added only when the caller passes one, which lets the request
    // log be checked against it.
    HttpReply send(const QByteArray& verb, const QUrl& url, const QByteArray& accept = {},
                   const QByteArray& body = {})
    {
        QNetworkRequest request(url);
        if (!accept.isEmpty()) {
            request.setRawHeader("Accept", accept);
        }
        // An empty body takes the data-less overload, so GET and DELETE carry no Content-Type. The
        // PUT with "[]" in AnythingElseIsNotFoundButLogged takes the JSON branch instead.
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
        // The form lives on the heap because the upload runs after this call has begun waiting.
        // Reparenting it to the reply below ties its deletion to the reply's deleteLater in
        // wait().
        auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        // The part name and the file name fill in Content-Disposition. The simulator logs them
        // back as "part" and "filename". The refusal test shows that a part named other than
        // "upload" gets a 400.
        part.setHeader(
            QNetworkRequest::ContentDispositionHeader,
            QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(partName, fileName));
        part.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        part.setBody(bytes);
        form->append(part);
        QNetworkReply* reply = m_manager.post(QNetworkRequest(url), form);
        // This can only happen after post() has created the reply. From then on, the form is freed
        // together with the reply.
        form->setParent(reply);
        return wait(reply);
    }

    // A urlencoded POST with no multipart form at all. It is used to check that the upload routes
    // refuse a request lacking the file part.
    HttpReply postForm(const QUrl& url, const QByteArray& body)
    {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        return wait(m_manager.post(request, body));
    }

    // GETs sent all at once; the answers in the order of `urls`.
    std::vector<HttpReply> getAll(const QList<QUrl>& urls)
    {
        std::vector<QNetworkReply*> replies;
        for (const QUrl& url : urls) {
            replies.push_back(m_manager.get(QNetworkRequest(url)));
        }
        const QDeadlineTimer deadline(kWaitMs);
        const auto allFinished = [&] {
            return std::all_of(replies.begin(), replies.end(),
                               [](const QNetworkReply* reply) { return reply->isFinished(); });
        };
        // Short 10 ms slices of event processing drive the network stack for all replies. The loop
        // polls isFinished because no single signal reports that every reply has finished.
        while (!allFinished() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        std::vector<HttpReply> results;
        for (QNetworkReply* reply : replies) {
            // With a wait of 0, wait() never enters an event loop. It only converts the reply, or
            // aborts it when it is unfinished, in which case finished is false.
            results.push_back(wait(reply, 0));
        }
        return results;
    }

    // Sent and left to run: the test decides when to look (take).
    QNetworkReply* start(const QUrl& url) { return m_manager.get(QNetworkRequest(url)); }

    // Static because the conversion uses no member. In
    // UnitLatencyHoldsOnlyItsUnitAndEndsWhenTheSimulatorStops it is called after stop(), so the
    // wait ends when the connection drops, not when an answer arrives.
    static HttpReply take(QNetworkReply* reply, int waitMs = kWaitMs)
    {
        return wait(reply, waitMs);
    }

private:
    // Waits at most waitMs for the reply to finish, aborts it if it did not, then copies status,
    // error, body and headers and schedules the reply's deletion. The HttpReply is the only thing
    // left to the caller.
    static HttpReply wait(QNetworkReply* reply, int waitMs = kWaitMs)
    {
        // The event loop is skipped when the reply has already finished, for example after
        // getAll's polling, or when the caller asked for no wait at all.
        if (!reply->isFinished() && waitMs > 0) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            // The timer's context is the loop. If the loop is destroyed first, the timeout is
            // dropped, so it can never quit a later loop.
            QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        HttpReply result;
        result.finished = reply->isFinished();
        if (!result.finished) {
            // Aborting stops a reply that ran out of time from holding the connection or finishing
            // later. The fields read below then come from the aborted reply.
            reply->abort();
        }
        // A reply without a status line has no such attribute, and toInt() then gives 0, as
        // HttpReply expects.
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.error = reply->error();
        // Whatever arrived is kept, including the bodies of 4xx and 5xx answers. The fault tests
        // check that those bodies are empty.
        result.body = reply->readAll();
        result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        result.location = reply->rawHeader("Location");
        // deleteLater rather than delete, so the reply is freed once control next returns to an
        // event loop, after any of its queued events.
        reply->deleteLater();
        return result;
    }

    // A single manager per client is shared by all its requests. That is why the close-fault test
    // looks at what the simulator logged to see how many requests the client sent.
    QNetworkAccessManager m_manager;
};

// What came back on a plain TCP connection after sending `request`, until the simulator closed
// it or `done` said enough.
struct RawExchange {
    // Every byte read, headers included. Callers split off the body with bodyOf().
    QByteArray received;
    // Set after the final read. It is true when the socket has left ConnectedState, which normally
    // means the simulator closed it. It stays false if the connection never came up, because that
    // path returns early.
    bool closed = false;
};

// The same, `enough` looking at what came so far; `pieces` counts the reads that brought bytes.
RawExchange exchangeRawUntil(QTcpSocket& socket, quint16 port, const QByteArray& request,
                             const std::function<bool(const QByteArray&)>& enough,
                             int* pieces = nullptr)
{
    // Connects to loopback, writes the whole request, then reads until the peer closes, `enough`
    // accepts the bytes so far, or a single kWaitMs deadline passes. The socket is left as it is,
    // so the caller can abort it or keep reading.
    RawExchange exchange;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // When the connection fails, an empty exchange comes back. The body checks in the tests then
    // fail instead of hanging.
    if (!socket.waitForConnected(kWaitMs)) {
        return exchange;
    }
    socket.write(request);
    // The request is flushed before any reading starts, so the simulator has all of it while the
    // loop below waits.
    socket.waitForBytesWritten(kWaitMs);
    // One deadline covers the whole read phase, not each single read, so a server that sends a
    // byte now and then cannot stretch the wait.
    const QDeadlineTimer deadline(kWaitMs);
    // Appends whatever is buffered. Only reads that brought bytes are counted, so `pieces` tells
    // roughly how many separate arrivals the answer came in. The trickle test expects more than 6
    // pieces for its 12-byte body.
    const auto take = [&] {
        const QByteArray piece = socket.readAll();
        exchange.received += piece;
        if (pieces && !piece.isEmpty()) {
            ++*pieces;
        }
    };
    // `enough` is checked before each wait, against everything read so far. For example, the
    // endless tests stop as soon as bodyOf() holds 256 KiB.
    while (socket.state() == QAbstractSocket::ConnectedState && !enough(exchange.received) &&
           !deadline.hasExpired()) {
        // A wait of at most 50 ms keeps the loop checking the state and the deadline. A timeout
        // simply reads nothing.
        socket.waitForReadyRead(50);
        take();
    }
    // A last read catches bytes that came in together with the close or after the last check.
    take();
    exchange.closed = socket.state() != QAbstractSocket::ConnectedState;
    return exchange;
}

// A shorthand for unit 0 of the simulator, whose port() is its first unit's port.
RawExchange exchangeRawUntil(QTcpSocket& socket, const ScalesSimulator& simulator,
                             const QByteArray& request,
                             const std::function<bool(const QByteArray&)>& enough,
                             int* pieces = nullptr)
{
    return exchangeRawUntil(socket, simulator.port(), request, enough, pieces);
}

// For callers whose stop condition does not depend on the bytes. Examples are waiting until the
// simulator has logged the request, or returning false to read until the close or the deadline.
RawExchange exchangeRaw(QTcpSocket& socket, const ScalesSimulator& simulator,
                        const QByteArray& request, const std::function<bool()>& done)
{
    return exchangeRawUntil(socket, simulator, request, [&](const QByteArray&) { return done(); });
}

// The body bytes after the headers, empty while the headers are incomplete.
QByteArray bodyOf(const QByteArray& received)
{
    // The blank line that ends the headers. The body starts 4 bytes after its start. With chunked
    // transfer, the result still contains the chunk-size lines.
    const qsizetype end = received.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : received.mid(end + 4);
}

// A minimal HTTP/1.1 GET without "Connection: close". Tests that need the server to close after
// answering write their own request with that header.
QByteArray statusRequest()
{
    return QByteArrayLiteral("GET /get_deviceStatus HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// A parse error counts as a non-fatal test failure that shows the first 200 bytes of the body. The
// returned object is then empty, and so is the result for a JSON array, so later lookups yield
// undefined values.
QJsonObject jsonObject(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << body.left(200).toStdString();
    return document.object();
}

// The "reportTable" array of a report answer. It is empty when the member is missing or not an
// array, so size checks catch a broken answer.
QJsonArray registrations(const QByteArray& body)
{
    return jsonObject(body).value(QStringLiteral("reportTable")).toArray();
}

// True for any valid JSON document, array or object. The fault cases use it to tell a deliberately
// broken status body from a good one.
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
    // QByteArrayLiteral keeps the zero byte inside the literal, which a plain char pointer would
    // end at. If the count holds, each block is 34 bytes here, plus 256 for the loop and 24 for
    // the UTF-8 line below, 314 in all.
    QByteArray bytes = QByteArrayLiteral("[{\"code\": \"1\"}]\r\n--boundary\r\n\0\r\n\r\n");
    // With every byte value present, the whole is neither valid UTF-8 nor JSON, so a server that
    // decodes or parses it would change it.
    for (int value = 0; value < 256; ++value) {
        bytes += static_cast<char>(value);
    }
    bytes += QStringLiteral("Товар «Ёлка»\n").toUtf8();
    // Blocks repeat back to back. awkwardBytes(1200) is 1200 times one block, long enough to
    // arrive in many reads.
    return bytes.repeated(repeat);
}

// Binding to port 0 lets the system pick a free UDP port. The probe closes when the function
// returns, which frees the number for the simulator's --udp-port. A return of 0 means binding
// failed, and callers assert against it.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A marker instead of an empty result, so a missing saved upload never equals an empty
    // expected body, and threadCount finds no match in it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A request sent on a connection of its own and left waiting; the test reads the answer, if
// any, later.
std::unique_ptr<QTcpSocket> sendAndLeave(quint16 port, const QByteArray& request)
{
    // The socket is returned even when connecting failed, so the caller's state checks report it.
    // Each socket is in a unique_ptr, so clearing a vector of them closes every connection at
    // once.
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (socket->waitForConnected(kWaitMs)) {
        socket->write(request);
        socket->waitForBytesWritten(kWaitMs);
    }
    return socket;
}

// Waits, bounded, until every socket is closed; returns what they received meanwhile.
QByteArray drainUntilClosed(const std::vector<std::unique_ptr<QTcpSocket>>& sockets)
{
    // One deadline for all sockets, visited in order. A slow first socket can therefore use up the
    // time of the later ones, which are then read only once. The received bytes of every socket
    // are joined into one buffer, because callers only check that it is empty.
    QByteArray received;
    const QDeadlineTimer deadline(kWaitMs);
    for (const auto& socket : sockets) {
        while (socket->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            socket->waitForReadyRead(50);
            received += socket->readAll();
        }
        received += socket->readAll();
    }
    return received;
}

// What /proc says about the simulator process.
int threadCount(qint64 processId)
{
    // Linux /proc. When the file cannot be read or has no Threads line, the result is -1, which
    // fails the test's lower bound.
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(processId));
    // Static, so the pattern is compiled once. The leading newline anchors the match to the start
    // of a line.
    static const QRegularExpression threads(QStringLiteral("\\nThreads:\\s+(\\d+)"));
    const QRegularExpressionMatch match = threads.match(QString::fromLatin1(status));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Sockets only: a sanitizer build opens and closes pipes and files of its own at any moment.
qsizetype socketCount(qint64 processId)
{
    // The error_code overloads throw nothing. A vanished process gives an end iterator and a count
    // of 0, and a descriptor whose link cannot be read gives an empty path, so it is not counted.
    std::error_code error;
    qsizetype sockets = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(processId) + "/fd", error)) {
        // On Linux, a descriptor that is a socket links to a target starting with "socket:".
        if (std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:")) {
            ++sockets;
        }
    }
    return sockets;
}

// WaitUntil with this file's kWaitMs bound; returns its result.
bool waitUntil(const std::function<bool()>& condition)
{
    return WaitUntil(condition, kWaitMs);
}

// A plain simulator must be up before any request. Its port is real and non-zero, its connection
// string is loopback with that port, and its upload folder exists. The request log is empty,
// stop() reports success, and afterwards the simulator no longer counts as running.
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
    // KVARNEL_SCALES_SIM names the executable. Running it directly bypasses the ScalesSimulator
    // harness, so the exit code and the output can be seen as they are.
    help.start(QStringLiteral(KVARNEL_SCALES_SIM), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(kWaitMs));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    for (const char* option : {"--address",
                               "--port",
                               "--code",
                               "--code-as-number",
                               "--status-body",
                               "--udp-port",
                               "--no-udp",
                               "--udp-payload",
                               "--udp-payload-size",
                               "--upload-dir",
                               "--request-log",
                               "--report-file",
                               "--report-count",
                               "--report-seed",
                               "--report-goods",
                               "--report-operators",
                               "--fault",
                               "--redirect-to",
                               "--trickle-ms",
                               "--latency-ms",
                               "--units",
                               "--codes",
                               "--unit-fault",
                               "--unit-latency",
                               "--workers",
                               "--live",
                               "--memory",
                               "--clock-offset",
                               "--unit-clock-offset",
                               "--help"}) {
        // The option must stand at a line start after spaces and be followed by a space or a
        // newline. So "--port" does not match inside "--udp-port", and "--code" does not match at
        // the start of "--code-as-number".
        const QRegularExpression line(
            QStringLiteral("(^|\\n) +%1( |\\n)").arg(QRegularExpression::escape(option)));
        EXPECT_TRUE(text.contains(line)) << option;
    }
    for (const char* kind : {"404", "500", "hang", "close", "redirect", "redirect307", "not-json",
                             "array", "no-code", "code-zero", "truncated", "trickle", "endless"}) {
        // Each fault kind must start an indented line and be followed by spaces and a description.
        // "redirect" cannot match the "redirect307" line, because the digits follow it directly.
        const QRegularExpression line(
            QStringLiteral("\\n +%1 +\\S").arg(QRegularExpression::escape(kind)));
        EXPECT_TRUE(text.contains(line)) << kind;
    }

    // Each argument list must make the program exit non-zero, with nothing on stdout and a message
    // on stderr. "--port 65535 --units 2" would need port 65536 for unit 1. The final case passes
    // the executable itself as an existing file, so only the clash with --live can cause the
    // refusal.
    const std::vector<QStringList> mistakes{
        {QStringLiteral("--bogus")},
        {QStringLiteral("--port"), QStringLiteral("http")},
        {QStringLiteral("--port"), QStringLiteral("70000")},
        {QStringLiteral("--address"), QStringLiteral("localhost")},
        {QStringLiteral("--fault"), QStringLiteral("slow")},
        {QStringLiteral("--fault"), QStringLiteral("array@/get_reportTable")},
        {QStringLiteral("--report-count")},
        {QStringLiteral("--report-file"), QStringLiteral("/nonexistent/report.json")},
        // A redirect needs somewhere to point; the slow bodies answer the status and the
        // registrations only.
        {QStringLiteral("--fault"), QStringLiteral("redirect")},
        {QStringLiteral("--fault"), QStringLiteral("redirect307@/set_packTable")},
        {QStringLiteral("--redirect-to"), QString()},
        {QStringLiteral("--fault"), QStringLiteral("trickle@/set_packTable")},
        {QStringLiteral("--fault"), QStringLiteral("endless@/clear_packTable")},
        {QStringLiteral("--trickle-ms"), QStringLiteral("soon")},
        {QStringLiteral("--latency-ms"), QStringLiteral("-1")},
        {QStringLiteral("--units"), QStringLiteral("0")},
        {QStringLiteral("--units"), QStringLiteral("1001")},
        // The ports of the units must all exist.
        {QStringLiteral("--port"), QStringLiteral("65535"), QStringLiteral("--units"),
         QStringLiteral("2")},
        {QStringLiteral("--units"), QStringLiteral("2"), QStringLiteral("--codes"),
         QStringLiteral("1,2,3")},
        {QStringLiteral("--codes"), QStringLiteral("1,,3")},
        // Unit indices count from 0 and stay below --units.
        {QStringLiteral("--unit-fault"), QStringLiteral("1:hang")},
        {QStringLiteral("--units"), QStringLiteral("2"), QStringLiteral("--unit-fault"),
         QStringLiteral("2:hang")},
        {QStringLiteral("--units"), QStringLiteral("2"), QStringLiteral("--unit-fault"),
         QStringLiteral("hang")},
        {QStringLiteral("--units"), QStringLiteral("2"), QStringLiteral("--unit-fault"),
         QStringLiteral("1:slow")},
        {QStringLiteral("--units"), QStringLiteral("2"), QStringLiteral("--unit-fault"),
         QStringLiteral("1:redirect")},
        {QStringLiteral("--units"), QStringLiteral("2"), QStringLiteral("--unit-latency"),
         QStringLiteral("1:soon")},
        {QStringLiteral("--units"), QStringLiteral("2"), QStringLiteral("--unit-latency"),
         QStringLiteral("5:100")},
        {QStringLiteral("--workers"), QStringLiteral("0")},
        {QStringLiteral("--live"), QStringLiteral("0")},
        {QStringLiteral("--live"), QStringLiteral("60"), QStringLiteral("--memory"),
         QStringLiteral("0")},
        {QStringLiteral("--clock-offset"), QStringLiteral("soon")},
        {QStringLiteral("--units"), QStringLiteral("2"), QStringLiteral("--unit-clock-offset"),
         QStringLiteral("2:60")},
        // A live unit makes its own registrations; a file of them contradicts it.
        {QStringLiteral("--live"), QStringLiteral("60"), QStringLiteral("--report-file"),
         QStringLiteral(KVARNEL_SCALES_SIM)},
    };
    // One process per list. If a process fails to exit within kWaitMs, the ASSERT ends the test
    // rather than running the remaining cases.
    for (const QStringList& arguments : mistakes) {
        QProcess process;
        process.start(QStringLiteral(KVARNEL_SCALES_SIM), arguments);
        ASSERT_TRUE(process.waitForFinished(kWaitMs)) << arguments.join(' ').toStdString();
        EXPECT_NE(process.exitCode(), 0) << arguments.join(' ').toStdString();
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        EXPECT_FALSE(process.readAllStandardError().isEmpty());
    }
}

// Without --code the code is "12345", a string. --code-as-number turns it into the JSON number 17.
// QJsonValue equality tells the string "17" from the number 17, so each case checks the type as
// well as the value.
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
        // A new simulator process per case, stopped when the loop iteration ends.
        ScalesSimulator simulator(test.arguments);
        ASSERT_TRUE(simulator.isRunning());
        HttpClient client;
        const HttpReply reply =
            client.send("GET", simulator.url(QStringLiteral("/get_deviceStatus")));
        EXPECT_EQ(reply.status, 200);
        // startsWith allows a charset parameter after the media type.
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
    // Neither valid JSON nor ASCII. The answer must match the UTF-8 bytes of the argument exactly,
    // trailing words and all.
    const QString body = QStringLiteral("{\"code\": \"Весы\"}  trailing words");
    ScalesSimulator simulator({QStringLiteral("--status-body"), body});
    HttpClient client;
    const HttpReply reply = client.send("GET", simulator.url(QStringLiteral("/get_deviceStatus")));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, body.toUtf8());
}

// Both clear routes answer DELETE with 200 and an empty body, and are logged in order. The log
// entries have no "part" member, since no upload took place.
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

// Three multipart uploads, each checked against its log entry: sequence number, part, file name,
// content type, size, and the file saved under the upload folder. Entry i of the log answers
// upload i.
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
    // The part is always named "upload". PostWithoutTheUploadPartIsRefused shows that another name
    // gets a 400.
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
        // Sequence numbers start at 1 and follow arrival order.
        EXPECT_EQ(entry.value(QStringLiteral("seq")).toInt(), index + 1);
        EXPECT_EQ(entry.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        EXPECT_EQ(entry.value(QStringLiteral("path")).toString(), upload.path);
        EXPECT_EQ(entry.value(QStringLiteral("part")).toString(), QStringLiteral("upload"));
        EXPECT_EQ(entry.value(QStringLiteral("filename")).toString(), upload.fileName);
        EXPECT_EQ(entry.value(QStringLiteral("contentType")).toString().toUtf8(),
                  upload.contentType);
        // toInteger, because "size" is a JSON number. It must equal the bytes sent, so nothing was
        // lost to the boundary-like lines or the zero byte.
        EXPECT_EQ(entry.value(QStringLiteral("size")).toInteger(), upload.bytes.size());
        const QString saved = entry.value(QStringLiteral("saved")).toString();
        // The saved name is the sequence number, padded to 4 digits, then a hyphen and the
        // client's file name. The third upload becomes "0003-packTable.json" beside
        // "0001-packTable.json", so the first copy is not overwritten.
        EXPECT_EQ(saved, QDir(simulator.uploadDir())
                             .filePath(QStringLiteral("%1-%2")
                                           .arg(index + 1, 4, 10, QLatin1Char('0'))
                                           .arg(upload.fileName)));
        // The file on disk must match the sent bytes exactly.
        EXPECT_EQ(readFile(saved), upload.bytes);
    }
}

// The wrong part name and a plain urlencoded form both get a 400. Both are still logged, with what
// was actually sent, and neither leaves a file behind.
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
    // An empty "saved" means nothing was written for this request.
    EXPECT_EQ(log[0].value(QStringLiteral("saved")).toString(), QString());
    EXPECT_EQ(log[1].value(QStringLiteral("part")).toString(), QString());
    // With no multipart form there is no part, and the size is 0.
    EXPECT_EQ(log[1].value(QStringLiteral("size")).toInt(), 0);
    EXPECT_TRUE(QDir(simulator.uploadDir()).isEmpty());
}

// Only exact method and path pairs are served. A known path with another verb, an extra path
// segment, or an unknown upload route all get a 404, yet each is logged in order, and an unknown
// upload is not saved.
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
        // The body "[]" is sent only for the PUT case, so the JSON content type goes with it
        // alone.
        EXPECT_EQ(client.send(request.verb, simulator.url(request.path), {}, request.body).status,
                  404)
            << request.verb.toStdString() << ' ' << request.path.toStdString();
    }
    const HttpReply upload =
        client.postFile(simulator.url(QStringLiteral("/set_goodsTable")), QStringLiteral("upload"),
                        QStringLiteral("goods.json"), "application/json", "[]");
    EXPECT_EQ(upload.status, 404);

    const QList<QJsonObject> log = simulator.requests();
    // One more entry for the multipart upload to /set_goodsTable, which comes last.
    ASSERT_EQ(log.size(), int(requests.size()) + 1);
    for (int index = 0; index < int(requests.size()); ++index) {
        EXPECT_EQ(log[index].value(QStringLiteral("method")).toString().toUtf8(),
                  requests[index].verb);
        EXPECT_EQ(log[index].value(QStringLiteral("path")).toString(), requests[index].path);
    }
    // The refused upload was logged but not saved. The empty folder check below confirms that no
    // file reached the disk.
    EXPECT_EQ(log.last().value(QStringLiteral("saved")).toString(), QString());
    EXPECT_TRUE(QDir(simulator.uploadDir()).isEmpty());
}

// Three requests check that the log records sequence numbers in arrival order, the path without
// the query, the query as sent, and the Accept header as sent.
TEST(ScalesSimTest, RequestLogKeepsArrivalOrderQueryAndAccept)
{
    ScalesSimulator simulator;
    HttpClient client;
    const QByteArray query = "fromDateTime=2024-01-02%2000:00:00&toDateTime=2024-01-03";
    // The URL is built from encoded bytes, so "%20" in the query reaches the simulator exactly as
    // written, and the logged query can be compared byte for byte.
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
    // With no query, the log holds an empty string rather than leaving the member out, since both
    // read back as an empty QString.
    EXPECT_EQ(log[0].value(QStringLiteral("query")).toString(), QString());
    EXPECT_EQ(log[0].value(QStringLiteral("accept")).toString(), QStringLiteral("*/*"));
    EXPECT_EQ(log[1].value(QStringLiteral("path")).toString(), QStringLiteral("/get_reportTable"));
    EXPECT_EQ(log[1].value(QStringLiteral("query")).toString().toLatin1(), query);
    EXPECT_EQ(log[1].value(QStringLiteral("accept")).toString(),
              QStringLiteral("application/json"));
    EXPECT_EQ(log[2].value(QStringLiteral("method")).toString(), QStringLiteral("DELETE"));
}

// A report file of 1200 blocks, which is 376,800 bytes by the block size above, must come back
// unchanged on each of two requests. The second request shows that serving the file does not use
// it up or alter it.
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
        // EXPECT_TRUE with the two sizes keeps a failure message short, instead of printing both
        // bodies in full.
        EXPECT_TRUE(reply.body == bytes) << "got " << reply.body.size() << " of " << bytes.size();
    }
}

// 300 generated registrations are checked member by member, against --code 777, 5 goods and 3
// operators. Times are checked from the requested day onward, and weights against their limits.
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
        // Exactly 12 members, six numbers and six strings as listed above, so no extra member can
        // slip in.
        ASSERT_EQ(registration.size(), 12);
        for (const QString& name : numbers) {
            EXPECT_TRUE(registration.value(name).isDouble()) << name.toStdString();
        }
        for (const QString& name : texts) {
            EXPECT_TRUE(registration.value(name).isString()) << name.toStdString();
        }
        // Ids run 1, 2, 3 and so on, in document order.
        EXPECT_EQ(registration.value(QStringLiteral("id")).toInt(), index + 1);
        EXPECT_EQ(registration.value(QStringLiteral("scalesCode")).toString(),
                  QStringLiteral("777"));
        // Goods and operator codes are numeric strings, and their names repeat the number. Goods
        // code 4 goes with the name "Товар 4".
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
        // A weight outside the limits is not an error here. It is counted, because the generator
        // must produce both cases.
        under += weight < minimum ? 1 : 0;
        over += weight > maximum ? 1 : 0;

        const QString text = registration.value(QStringLiteral("datetime")).toString();
        QDateTime time = QDateTime::fromString(text, format);
        ASSERT_TRUE(time.isValid()) << text.toStdString();
        // Read as UTC so that no clock change lies between two registrations.
        time.setTimeSpec(Qt::UTC);
        // The first registration is at 08:00 on the day of fromDateTime, 2024-02-28. The time of
        // day in the query plays no part.
        if (index == 0) {
            EXPECT_EQ(text, QStringLiteral("2024-02-28 08:00:00"));
        } else {
            // Each later registration comes 5 to 90 seconds after the previous one, in document
            // order.
            const qint64 step = previous.secsTo(time);
            EXPECT_TRUE(step >= 5 && step <= 90) << step;
        }
        previous = time;
    }
    // Mostly within the limits, sometimes outside on either side.
    EXPECT_GT(under, 0);
    EXPECT_GT(over, 0);
    // Outside the limits in fewer than half: with 300 registrations, under plus over must stay
    // below 150.
    EXPECT_LT(under + over, table.size() / 2);
}

// Without --report-count, each answer has three registrations. The first starts at 08:00 on the
// day read from fromDateTime, given as yyyy-MM-dd with or without a time, or as dd.MM.yyyy. A
// missing or unreadable value gives 2023-05-17.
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
        // One simulator answers all five queries, so each day comes from its own query and not
        // from the previous one.
        ASSERT_EQ(table.size(), 3) << query.toStdString();
        EXPECT_EQ(table[0].toObject().value(QStringLiteral("datetime")).toString(), first)
            << query.toStdString();
    }
}

// Two processes with the same count and seed must produce identical bytes, and so must two
// requests to one process. Another seed must give a different document with the same count.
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
    // 20000 registrations, so the body is large.
    const QByteArray body = client.send("GET", first.url(path)).body;
    // Many pieces of the stream: the count must still be exact.
    EXPECT_EQ(registrations(body).size(), 20000);
    EXPECT_TRUE(client.send("GET", first.url(path)).body == body);
    EXPECT_TRUE(client.send("GET", second.url(path)).body == body);
    const QByteArray another = client.send("GET", other.url(path)).body;
    EXPECT_EQ(registrations(another).size(), 20000);
    // Different bytes only, since equal counts were checked just above.
    EXPECT_FALSE(another == body);
}

// Each case starts a simulator with its --fault values and sends requests whose status and body
// are known. "kind" alone hits every route, and "kind@path" hits one route. The cases show that
// not-json and truncated change only the status answer, leaving the report intact.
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
    // Error faults must answer with no body at all.
    const BodyCheck emptyBody = [](const QByteArray& body) { EXPECT_TRUE(body.isEmpty()); };
    // The default code, "12345", as a string: the answer is unharmed.
    const BodyCheck goodStatus = [](const QByteArray& body) {
        EXPECT_EQ(jsonObject(body).value(QStringLiteral("code")).toString(),
                  QStringLiteral("12345"));
    };
    // The default three registrations: the report is unharmed.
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
               // array() of a non-array is empty, so this equality also checks that the document
               // is an array.
               EXPECT_EQ(QJsonDocument::fromJson(body).array(), QJsonArray({1, 2}));
           }}}},
        {{QStringLiteral("no-code")},
         {{"GET", status, 200,
           [](const QByteArray& body) {
               // Still a non-empty JSON object, lacking only "code".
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
               // It starts like a real status object, then stops before it is valid JSON.
               EXPECT_TRUE(body.startsWith("{\"name\"")) << body.toStdString();
               EXPECT_FALSE(isJson(body));
           }},
          {"GET", report, 200, goodReport}}},
    };
    // One client for all cases. Each case gets its own simulator process on a new port.
    HttpClient client;
    for (const Case& test : cases) {
        QStringList arguments;
        for (const QString& fault : test.faults) {
            arguments << QStringLiteral("--fault") << fault;
        }
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // Destroyed at the end of each iteration, so the next case starts fresh.
        ScalesSimulator simulator(arguments);
        ASSERT_TRUE(simulator.isRunning());
        for (const Expectation& expectation : test.expectations) {
            SCOPED_TRACE(expectation.verb.toStdString() + ' ' + expectation.path.toStdString());
            // Only the verb and path are sent, with no body, so the DELETE routes get bodiless
            // requests.
            const HttpReply reply = client.send(expectation.verb, simulator.url(expectation.path));
            EXPECT_EQ(reply.status, expectation.status);
            expectation.body(reply.body);
        }
        // Faulty answers are logged like any other.
        EXPECT_EQ(simulator.requests().size(), int(test.expectations.size()));
    }
}

// Two routes with a close fault. Each is tried on a raw socket, to see the cut-off answer, and
// then with HttpClient, which must report an error. Each attempt is logged once. A route without a
// fault still works afterwards.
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
        // A new connection for each route, because the fault closes it.
        QTcpSocket socket;
        const RawExchange exchange =
            exchangeRaw(socket, simulator,
                        verb + ' ' + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                        [] { return false; });
        EXPECT_TRUE(exchange.closed);
        // Fewer body bytes than the headers promise.
        const qsizetype headersEnd = exchange.received.indexOf("\r\n\r\n");
        ASSERT_GT(headersEnd, 0) << exchange.received.toStdString();
        // Case-insensitive, and the header must sit on its own line. Matching stops at the last
        // header's CRLF, so body text cannot match.
        static const QRegularExpression promise(QStringLiteral("\r\nContent-Length: (\\d+)\r\n"),
                                                QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch length =
            promise.match(QString::fromLatin1(exchange.received.left(headersEnd + 2)));
        ASSERT_TRUE(length.hasMatch()) << exchange.received.toStdString();
        // Body bytes received are total minus headers minus the 4-byte blank line. They must be
        // fewer than Content-Length promised.
        EXPECT_LT(exchange.received.size() - headersEnd - 4, length.captured(1).toInt());

        // The same broken answer through the network stack: it finishes, but with an error.
        const HttpReply broken = client.send(verb, simulator.url(path));
        EXPECT_TRUE(broken.finished);
        EXPECT_NE(broken.error, QNetworkReply::NoError);
        // Exactly one request each: an answer had begun, so the client did not try again.
        logged += 2;
        // Two per route, one raw and one from the client. After the second route the log holds 4.
        EXPECT_EQ(simulator.requests().size(), logged);
    }
    // The process survived both cut-off answers and still serves other routes.
    EXPECT_EQ(client.send("DELETE", simulator.url(QStringLiteral("/clear_operatorTable"))).status,
              200);
}

// A hung request is logged but never answered, while other requests are served. Stopping the
// simulator closes the hung connection with no bytes sent.
TEST(ScalesSimTest, HangFaultKeepsTheRequestUnansweredUntilTheSimulatorStops)
{
    ScalesSimulator simulator(
        {QStringLiteral("--fault"), QStringLiteral("hang@/get_deviceStatus")});
    QTcpSocket hung;
    // The read ends as soon as the log shows the request, which proves it arrived. No bytes are
    // expected before that.
    const RawExchange waiting = exchangeRaw(hung, simulator, statusRequest(),
                                            [&] { return simulator.requests().size() == 1; });
    ASSERT_EQ(simulator.requests().size(), 1);

    // The simulator goes on serving others meanwhile; the hung request still has nothing.
    HttpClient client;
    EXPECT_EQ(client.send("DELETE", simulator.url(QStringLiteral("/clear_packTable"))).status, 200);
    // A zero wait lets any queued bytes reach the buffer, so readAll below would see a late
    // answer.
    hung.waitForReadyRead(0);
    EXPECT_FALSE(waiting.closed);
    EXPECT_TRUE(waiting.received.isEmpty());
    EXPECT_TRUE(hung.readAll().isEmpty());
    EXPECT_EQ(hung.state(), QAbstractSocket::ConnectedState);

    // Stopping ends the hung request without an answer, and the process ends by itself.
    EXPECT_TRUE(simulator.stop());
    const QDeadlineTimer deadline(kWaitMs);
    QByteArray late;
    // Waits for the close, collecting any bytes sent before it.
    while (hung.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        hung.waitForReadyRead(50);
        late += hung.readAll();
    }
    EXPECT_NE(hung.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(late.isEmpty()) << late.toStdString();
}

// The redirect fault answers 302 and redirect307 answers 307. In both, Location is the
// --redirect-to base followed by the original path and query unchanged. A route without a fault
// answers 200 with no Location. Manual redirects keep the client from following.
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
        // Encoded bytes, so "%20" in the query stays as written and can be expected in Location.
        const QUrl url = QUrl::fromEncoded("http://" + simulator.connection().toLatin1() +
                                           test.pathAndQuery.toLatin1());
        // POST goes through postFile, the multipart form the upload route takes.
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

// A 12-byte status body sent with a 150 ms pause between bytes must arrive whole and correctly
// framed, in many separate reads.
TEST(ScalesSimTest, TrickleFaultSendsTheStatusBodyOneByteAtATime)
{
    const QByteArray body = R"({"code":"5"})";
    ScalesSimulator simulator({QStringLiteral("--status-body"), QString::fromLatin1(body),
                               QStringLiteral("--fault"), QStringLiteral("trickle"),
                               QStringLiteral("--trickle-ms"), QStringLiteral("150")});
    ASSERT_TRUE(simulator.isRunning());
    QTcpSocket socket;
    int pieces = 0;
    // Enough once the full body has arrived. The "Connection: close" header lets the simulator end
    // the connection after answering.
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

// Each of 40 clients in turn reads 256 KiB of an endless chunked answer, then aborts. Afterwards a
// normal request is still answered and logged, as the 41st entry.
TEST(ScalesSimTest, EndlessFaultStreamsUntilTheClientGoesAway)
{
    ScalesSimulator simulator({QStringLiteral("--code"), QStringLiteral("17"),
                               QStringLiteral("--fault"), QStringLiteral("endless")});
    ASSERT_TRUE(simulator.isRunning());
    // 262,144 bytes, far more than any normal status answer.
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
        // A run of 4096 'x' characters from the filler, within one chunk.
        EXPECT_TRUE(bodyOf(exchange.received).contains(QByteArray(4096, 'x')));
        // The connection is dropped at once, while the simulator is still writing to it.
        socket.abort();
    }
    HttpClient client;
    EXPECT_EQ(client.send("DELETE", simulator.url(QStringLiteral("/clear_packTable"))).status, 200);
    EXPECT_EQ(simulator.requests().size(), 41);
}

// An answer started by trickle with an hour's pause, or by endless, must not delay stop(). The
// connection must then close.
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
        // Enough once a single body byte has arrived, which proves the slow answer had begun.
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
            // Bytes are thrown away so that an endless answer does not fill memory while the loop
            // waits for the close.
            socket.readAll();
        }
        EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState);
    }
}

// A "requestTovlin" datagram is answered with "responseTovlin:" followed by the code.
// --udp-payload replaces the whole answer. --udp-payload-size 2000 gives a 2000-byte answer: the
// 15-byte prefix followed by 1985 '1' characters.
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
        // A new UDP port per case, because each simulator binds its own.
        const quint16 udpPort = freeUdpPort();
        ASSERT_NE(udpPort, 0);
        SCOPED_TRACE(test.arguments.join(' ').toStdString());
        ScalesSimulator simulator(
            QStringList{QStringLiteral("--udp-port"), QString::number(udpPort)} + test.arguments);
        ASSERT_TRUE(simulator.isRunning());

        QUdpSocket console;
        // A loopback socket on a system-chosen port, where the answers come back.
        ASSERT_TRUE(console.bind(QHostAddress::LocalHost, 0));
        for (const QByteArray& datagram : ignored) {
            console.writeDatagram(datagram, QHostAddress::LocalHost, udpPort);
        }
        console.writeDatagram(QByteArrayLiteral("requestTovlin"), QHostAddress::LocalHost, udpPort);
        // The answer may already be waiting, and then waitForReadyRead would wait in vain.
        ASSERT_TRUE(console.hasPendingDatagrams() || console.waitForReadyRead(kWaitMs));
        const QNetworkDatagram answer = console.receiveDatagram();
        EXPECT_EQ(answer.data(), test.answer);
        EXPECT_EQ(answer.senderAddress(), QHostAddress(QHostAddress::LocalHost));
        // The answer comes from the unit's HTTP port number, which lets a client match the
        // discovery answer to the HTTP endpoint.
        EXPECT_EQ(answer.senderPort(), simulator.port());
        // Only one answer: the five ignored datagrams, sent first, got none.
        EXPECT_FALSE(console.hasPendingDatagrams());
        // Discovery is no HTTP request.
        EXPECT_TRUE(simulator.requests().isEmpty());
    }
}

// Per-unit codes follow --code. A number counts up and keeps its width, so "0099" gives 0099 and
// 0100, while "99" gives 99 and 100. Text gets "-1", "-2" and so on, and --codes lists each code.
// Every unit answers on its own distinct port, and one log numbers all requests.
TEST(ScalesSimTest, UnitsAnswerWithTheirOwnCodesOnTheirOwnPorts)
{
    struct Case {
        int units; // 0: as many as --codes names
        QStringList arguments;
        QStringList codes;
    };
    const std::vector<Case> cases{
        {3,
         {QStringLiteral("--code"), QStringLiteral("100")},
         {QStringLiteral("100"), QStringLiteral("101"), QStringLiteral("102")}},
        {2,
         {QStringLiteral("--code"), QStringLiteral("0099")},
         {QStringLiteral("0099"), QStringLiteral("0100")}},
        {2,
         {QStringLiteral("--code"), QStringLiteral("99")},
         {QStringLiteral("99"), QStringLiteral("100")}},
        {3,
         {QStringLiteral("--code"), QStringLiteral("Весы")},
         {QStringLiteral("Весы"), QStringLiteral("Весы-1"), QStringLiteral("Весы-2")}},
        {3,
         {QStringLiteral("--codes"), QStringLiteral("7,Весы,0042")},
         {QStringLiteral("7"), QStringLiteral("Весы"), QStringLiteral("0042")}},
        {0,
         {QStringLiteral("--codes"), QStringLiteral("5,6")},
         {QStringLiteral("5"), QStringLiteral("6")}},
        // One unit is the plain simulator.
        {1, {QStringLiteral("--code"), QStringLiteral("17")}, {QStringLiteral("17")}},
    };
    HttpClient client;
    for (const Case& test : cases) {
        SCOPED_TRACE(QStringLiteral("%1 units, %2")
                         .arg(test.units)
                         .arg(test.arguments.join(' '))
                         .toStdString());
        // Case 0 uses the plain constructor, so the number of units comes from --codes alone.
        const auto simulator = test.units == 0
                                   ? std::make_unique<ScalesSimulator>(test.arguments)
                                   : std::make_unique<ScalesSimulator>(test.units, test.arguments);
        ASSERT_TRUE(simulator->isRunning());
        ASSERT_EQ(simulator->unitCount(), test.codes.size());
        // port() without an index is unit 0's.
        EXPECT_EQ(simulator->port(0), simulator->port());
        std::set<quint16> ports;
        for (int unit = 0; unit < simulator->unitCount(); ++unit) {
            ports.insert(simulator->port(unit));
            EXPECT_EQ(simulator->connection(unit),
                      QStringLiteral("127.0.0.1:%1").arg(simulator->port(unit)));
        }
        // The ports are distinct, since the set lost none, and none of them is 0.
        EXPECT_EQ(int(ports.size()), simulator->unitCount());
        EXPECT_EQ(ports.count(0), 0U);

        // Each unit answers status and report, and its registrations carry its own code.
        for (int unit = 0; unit < simulator->unitCount(); ++unit) {
            SCOPED_TRACE(unit);
            const HttpReply status =
                client.send("GET", simulator->url(unit, QStringLiteral("/get_deviceStatus")));
            EXPECT_EQ(status.status, 200);
            EXPECT_EQ(jsonObject(status.body).value(QStringLiteral("code")).toString(),
                      test.codes[unit]);
            // The unit's registrations carry its code too.
            const HttpReply report =
                client.send("GET", simulator->url(unit, QStringLiteral("/get_reportTable")));
            const QJsonArray table = registrations(report.body);
            ASSERT_EQ(table.size(), 3);
            EXPECT_EQ(table[0].toObject().value(QStringLiteral("scalesCode")).toString(),
                      test.codes[unit]);
        }

        // One log for all, each line naming the unit's port; numbered across units.
        const QList<QJsonObject> all = simulator->requests();
        // The requests go out unit by unit, two per unit, so entry i belongs to unit i / 2. For
        // example, entry 5, with sequence number 6, is unit 2's report request.
        ASSERT_EQ(all.size(), 2 * simulator->unitCount());
        for (int index = 0; index < all.size(); ++index) {
            EXPECT_EQ(all[index].value(QStringLiteral("seq")).toInt(), index + 1);
            EXPECT_EQ(all[index].value(QStringLiteral("port")).toInt(), simulator->port(index / 2));
        }
        for (int unit = 0; unit < simulator->unitCount(); ++unit) {
            // requests(unit) filters the shared log to one unit, in order.
            const QList<QJsonObject> own = simulator->requests(unit);
            ASSERT_EQ(own.size(), 2);
            EXPECT_EQ(own[0].value(QStringLiteral("path")).toString(),
                      QStringLiteral("/get_deviceStatus"));
            EXPECT_EQ(own[1].value(QStringLiteral("path")).toString(),
                      QStringLiteral("/get_reportTable"));
        }
    }
}

TEST(ScalesSimTest, UnitsTakeConsecutivePortsFromThePortGiven)
{
    quint16 first = 0;
    {
        // Any free ports: consecutive, since three free ones in a row are easily found.
        ScalesSimulator probe(3, {});
        ASSERT_TRUE(probe.isRunning());
        ASSERT_EQ(probe.unitCount(), 3);
        first = probe.port(0);
        for (int unit = 1; unit < 3; ++unit) {
            EXPECT_EQ(probe.port(unit), first + unit);
        }
        // Stopped before asking for the same ports, which frees them.
        EXPECT_TRUE(probe.stop());
    }
    // The same ports, now asked for: the later --port wins over the harness's --port 0.
    ScalesSimulator simulator(3, {QStringLiteral("--port"), QString::number(first)});
    ASSERT_TRUE(simulator.isRunning());
    HttpClient client;
    for (int unit = 0; unit < 3; ++unit) {
        EXPECT_EQ(simulator.port(unit), first + unit);
        EXPECT_EQ(
            client.send("GET", simulator.url(unit, QStringLiteral("/get_deviceStatus"))).status,
            200);
    }
    // A port that is taken is refused rather than replaced.
    QProcess clash;
    // A separate process asking for first+2, still used by unit 2, and first+3. It must fail
    // instead of moving to other ports.
    clash.start(QStringLiteral(KVARNEL_SCALES_SIM),
                {QStringLiteral("--no-udp"), QStringLiteral("--port"), QString::number(first + 2),
                 QStringLiteral("--units"), QStringLiteral("2")});
    ASSERT_TRUE(clash.waitForFinished(kWaitMs));
    EXPECT_NE(clash.exitCode(), 0);
    EXPECT_TRUE(clash.readAllStandardOutput().isEmpty());
}

// Each unit keeps its uploads in a folder named after its port, inside the shared upload folder.
// File names carry the shared sequence number: unit 1's upload is the second request overall, so
// it is saved as "0002-packTable.json".
TEST(ScalesSimTest, UploadsOfEachUnitAreKeptInItsOwnFolder)
{
    ScalesSimulator simulator(2, {});
    ASSERT_TRUE(simulator.isRunning());
    HttpClient client;
    const std::vector<QByteArray> contents{awkwardBytes(1), awkwardBytes(3)};
    for (int unit = 0; unit < 2; ++unit) {
        EXPECT_EQ(client
                      .postFile(simulator.url(unit, QStringLiteral("/set_packTable")),
                                QStringLiteral("upload"), QStringLiteral("packTable.json"),
                                "application/json", contents[unit])
                      .status,
                  200);
    }
    for (int unit = 0; unit < 2; ++unit) {
        SCOPED_TRACE(unit);
        EXPECT_EQ(simulator.uploadDir(unit),
                  QDir(simulator.uploadDir()).filePath(QString::number(simulator.port(unit))));
        const QList<QJsonObject> log = simulator.requests(unit);
        ASSERT_EQ(log.size(), 1);
        const QString saved = log[0].value(QStringLiteral("saved")).toString();
        EXPECT_EQ(
            saved,
            QDir(simulator.uploadDir(unit))
                .filePath(
                    QStringLiteral("%1-packTable.json").arg(unit + 1, 4, 10, QLatin1Char('0'))));
        EXPECT_EQ(readFile(saved), contents[unit]);
        // Exactly one file per unit folder, so no upload landed with the other unit.
        EXPECT_EQ(QDir(simulator.uploadDir(unit)).entryList(QDir::Files).size(), 1);
    }
}

// Unit 0: only its 404 on the report route, which beats the shared 500. Unit 1: 500 everywhere.
// Unit 2: its own 404 on clear, and the shared 500 on the report route. Each unit logs its three
// requests.
TEST(ScalesSimTest, UnitFaultsApplyToTheirUnitOnly)
{
    // A unit's own faults come before the shared ones.
    ScalesSimulator simulator(
        3, {QStringLiteral("--unit-fault"), QStringLiteral("1:500"), QStringLiteral("--unit-fault"),
            QStringLiteral("2:404@/clear_packTable"), QStringLiteral("--unit-fault"),
            QStringLiteral("0:404@/get_reportTable"), QStringLiteral("--fault"),
            QStringLiteral("500@/get_reportTable")});
    ASSERT_TRUE(simulator.isRunning());
    struct Expectation {
        int unit;
        QByteArray verb;
        QString path;
        int status;
    };
    const QString status = QStringLiteral("/get_deviceStatus");
    const QString clear = QStringLiteral("/clear_packTable");
    const QString report = QStringLiteral("/get_reportTable");
    const std::vector<Expectation> expectations{
        {0, "GET", status, 200}, {0, "DELETE", clear, 200}, {0, "GET", report, 404},
        {1, "GET", status, 500}, {1, "DELETE", clear, 500}, {1, "GET", report, 500},
        {2, "GET", status, 200}, {2, "DELETE", clear, 404}, {2, "GET", report, 500},
    };
    HttpClient client;
    for (const Expectation& expectation : expectations) {
        SCOPED_TRACE(QStringLiteral("unit %1 %2 %3")
                         .arg(expectation.unit)
                         .arg(QString::fromLatin1(expectation.verb), expectation.path)
                         .toStdString());
        EXPECT_EQ(
            client.send(expectation.verb, simulator.url(expectation.unit, expectation.path)).status,
            expectation.status);
    }
    for (int unit = 0; unit < 3; ++unit) {
        EXPECT_EQ(simulator.requests(unit).size(), 3) << unit;
    }
}

TEST(ScalesSimTest, TrickleAndEndlessFaultsWorkPerUnit)
{
    const QByteArray body = R"({"code":"5"})";
    ScalesSimulator simulator(3, {QStringLiteral("--status-body"), QString::fromLatin1(body),
                                  QStringLiteral("--unit-fault"), QStringLiteral("0:trickle"),
                                  QStringLiteral("--trickle-ms"), QStringLiteral("150"),
                                  QStringLiteral("--unit-fault"), QStringLiteral("1:endless")});
    ASSERT_TRUE(simulator.isRunning());
    const QByteArray closingRequest =
        "GET /get_deviceStatus HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

    QTcpSocket trickled;
    int pieces = 0;
    // Unit 0 trickles the status body, so it arrives whole but in more than 6 reads.
    const RawExchange slow = exchangeRawUntil(
        trickled, simulator.port(0), closingRequest,
        [&](const QByteArray& received) { return bodyOf(received).size() >= body.size(); },
        &pieces);
    EXPECT_EQ(bodyOf(slow.received), body);
    EXPECT_GT(pieces, body.size() / 2);

    QTcpSocket streamed;
    constexpr qsizetype kEnough = 256 * 1024;
    const RawExchange endless = exchangeRawUntil(
        streamed, simulator.port(1), statusRequest(),
        [&](const QByteArray& received) { return bodyOf(received).size() >= kEnough; });
    EXPECT_GE(bodyOf(endless.received).size(), kEnough);
    EXPECT_TRUE(endless.received.contains("\r\nTransfer-Encoding: chunked\r\n"));
    // Unit 1's code is 12346, one above the default. The endless opening is built from the unit's
    // code, not from --status-body.
    EXPECT_TRUE(bodyOf(endless.received).contains(R"({"code": "12346", "filler": ")"));
    streamed.abort();

    // The third unit has no fault: the whole body in one go.
    QTcpSocket plain;
    int plainPieces = 0;
    const RawExchange whole = exchangeRawUntil(
        plain, simulator.port(2), closingRequest, [](const QByteArray&) { return false; },
        &plainPieces);
    EXPECT_TRUE(whole.closed);
    EXPECT_EQ(bodyOf(whole.received), body);
    // At most two reads, since headers and body may arrive apart.
    EXPECT_LE(plainPieces, 2);
}

// Each case measures one request. Latency must delay the 200, 404 and 500 answers alike, reach any
// unit, hold a unit's own delay to that unit, and let a unit's delay replace the shared one of 0.
TEST(ScalesSimTest, LatencyDelaysEveryAnswer)
{
    constexpr int kLatencyMs = 300;
    struct Case {
        int units;
        QStringList arguments;
        int unit; // the one asked
        QByteArray verb;
        QString path;
        int status;
    };
    const QString latency = QString::number(kLatencyMs);
    const std::vector<Case> cases{
        {1,
         {QStringLiteral("--latency-ms"), latency},
         0,
         "GET",
         QStringLiteral("/get_deviceStatus"),
         200},
        {1,
         {QStringLiteral("--latency-ms"), latency},
         0,
         "DELETE",
         QStringLiteral("/clear_packTable"),
         200},
        {1, {QStringLiteral("--latency-ms"), latency}, 0, "GET", QStringLiteral("/unknown"), 404},
        {1,
         {QStringLiteral("--latency-ms"), latency, QStringLiteral("--fault"),
          QStringLiteral("500")},
         0,
         "GET",
         QStringLiteral("/get_deviceStatus"),
         500},
        {3,
         {QStringLiteral("--latency-ms"), latency},
         2,
         "GET",
         QStringLiteral("/get_reportTable"),
         200},
        {2,
         {QStringLiteral("--unit-latency"), QStringLiteral("1:") + latency},
         1,
         "GET",
         QStringLiteral("/get_deviceStatus"),
         200},
        // A unit's own delay replaces the shared one.
        {2,
         {QStringLiteral("--latency-ms"), QStringLiteral("0"), QStringLiteral("--unit-latency"),
          QStringLiteral("0:") + latency},
         0,
         "GET",
         QStringLiteral("/get_deviceStatus"),
         200},
    };
    HttpClient client;
    for (const Case& test : cases) {
        SCOPED_TRACE(QStringLiteral("%1 units, %2, unit %3 %4 %5")
                         .arg(test.units)
                         .arg(test.arguments.join(' '))
                         .arg(test.unit)
                         .arg(QString::fromLatin1(test.verb), test.path)
                         .toStdString());
        ScalesSimulator simulator(test.units, test.arguments);
        ASSERT_TRUE(simulator.isRunning());
        QElapsedTimer clock;
        // Started just before sending, so the client's wait includes the server's whole delay.
        clock.start();
        const HttpReply reply = client.send(test.verb, simulator.url(test.unit, test.path));
        // The server waits this long after the request arrived, so the client waited longer.
        EXPECT_GE(clock.elapsed(), kLatencyMs);
        EXPECT_TRUE(reply.finished);
        EXPECT_EQ(reply.status, test.status);
    }
}

// Unit 1 delays its answer by an hour while unit 0 answers at once. Stopping ends the waiting
// request with no status and no body.
TEST(ScalesSimTest, UnitLatencyHoldsOnlyItsUnitAndEndsWhenTheSimulatorStops)
{
    // An hour: the answer never comes within the test.
    ScalesSimulator simulator(2, {QStringLiteral("--code"), QStringLiteral("40"),
                                  QStringLiteral("--unit-latency"), QStringLiteral("1:3600000")});
    ASSERT_TRUE(simulator.isRunning());
    HttpClient client;
    // Left running, and collected with take() after stop().
    QNetworkReply* waiting = client.start(simulator.url(1, QStringLiteral("/get_deviceStatus")));
    // The request is logged on arrival, before the delay.
    ASSERT_TRUE(simulator.waitForUnitRequests(1, 1));

    const HttpReply other =
        client.send("GET", simulator.url(0, QStringLiteral("/get_deviceStatus")));
    EXPECT_EQ(other.status, 200);
    // Unit 0's code is 40 itself, so the answer really came from unit 0.
    EXPECT_EQ(jsonObject(other.body).value(QStringLiteral("code")).toString(),
              QStringLiteral("40"));
    EXPECT_FALSE(waiting->isFinished());

    // The process ends within stop()'s bound, and the waiting request ends without an answer.
    EXPECT_TRUE(simulator.stop());
    const HttpReply ended = HttpClient::take(waiting);
    EXPECT_TRUE(ended.finished);
    // 0 means no HTTP status line ever arrived.
    EXPECT_EQ(ended.status, 0);
    EXPECT_NE(ended.error, QNetworkReply::NoError);
    EXPECT_TRUE(ended.body.isEmpty());
}

// Five hanging requests on a unit with one worker must still be logged. Each holds a socket only
// while its client stays. Once the clients leave, the socket count returns to the idle level, and
// the one worker still serves another request.
TEST(ScalesSimTest, HangingRequestsHoldNoWorker)
{
    struct Case {
        int units;
        QStringList arguments;
    };
    // One worker per unit: were a hanging request to keep it, the second would never be
    // logged and the clear request never answered.
    const std::vector<Case> cases{
        {1,
         {QStringLiteral("--workers"), QStringLiteral("1"), QStringLiteral("--fault"),
          QStringLiteral("hang@/get_deviceStatus")}},
        {2,
         {QStringLiteral("--workers"), QStringLiteral("1"), QStringLiteral("--unit-fault"),
          QStringLiteral("0:hang@/get_deviceStatus")}},
    };
    constexpr int kHeld = 5;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments.join(' ').toStdString());
        ScalesSimulator simulator(test.units, test.arguments);
        ASSERT_TRUE(simulator.isRunning());
        // Sockets at rest, such as listeners. The later counts are compared against this.
        const qsizetype idle = socketCount(simulator.processId());
        ASSERT_GT(idle, 0);

        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int request = 0; request < kHeld; ++request) {
            held.push_back(sendAndLeave(simulator.port(0), statusRequest()));
        }
        // All five were logged, although there is only one worker.
        ASSERT_TRUE(simulator.waitForUnitRequests(0, kHeld, kWaitMs));
        // Held open, each one.
        EXPECT_GE(socketCount(simulator.processId()), idle + kHeld);
        for (const auto& socket : held) {
            socket->waitForReadyRead(0);
            EXPECT_TRUE(socket->readAll().isEmpty());
            EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
        }
        // Clients that give up leave nothing behind.
        held.clear();
        // The simulator must notice each client that left and close its side.
        EXPECT_TRUE(waitUntil([&] { return socketCount(simulator.processId()) <= idle; }))
            << socketCount(simulator.processId()) << " sockets, " << idle << " at rest";

        HttpClient client;
        EXPECT_EQ(
            client.send("DELETE", simulator.url(0, QStringLiteral("/clear_packTable"))).status,
            200);
    }
}

// 100 units, where units 50 to 99 hang. Their 300 held requests must all be logged, while units 0
// to 49, asked at once, each answer with code 1000 plus the unit number. Stopping closes every
// held connection without a byte.
TEST(ScalesSimTest, HundredUnitsHalfOfThemHangingStillAnswerWithTheOtherHalf)
{
    constexpr int kUnits = 100;
    constexpr int kHanging = 50;
    // More than a unit's workers.
    constexpr int kHeldEach = 6;
    QStringList arguments{QStringLiteral("--code"), QStringLiteral("1000")};
    // Unit fault "50:hang" through "99:hang", one option each.
    for (int unit = kUnits - kHanging; unit < kUnits; ++unit) {
        arguments << QStringLiteral("--unit-fault") << QStringLiteral("%1:hang").arg(unit);
    }
    ScalesSimulator simulator(kUnits, arguments);
    ASSERT_TRUE(simulator.isRunning());
    ASSERT_EQ(simulator.unitCount(), kUnits);
    // A few threads per unit, not one per request or a big pool each.
    const int threads = threadCount(simulator.processId());
    EXPECT_GT(threads, kUnits);
    EXPECT_LE(threads, kUnits * 6);

    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int unit = kUnits - kHanging; unit < kUnits; ++unit) {
        for (int request = 0; request < kHeldEach; ++request) {
            held.push_back(sendAndLeave(simulator.port(unit), statusRequest()));
        }
    }
    // Every one reached its unit, also those beyond the unit's workers.
    ASSERT_TRUE(simulator.waitForRequests(kHanging * kHeldEach, kWaitMs))
        << simulator.requests().size();

    QList<QUrl> urls;
    for (int unit = 0; unit < kUnits - kHanging; ++unit) {
        urls << simulator.url(unit, QStringLiteral("/get_deviceStatus"));
    }
    HttpClient client;
    // All 50 status requests are in flight together.
    const std::vector<HttpReply> replies = client.getAll(urls);
    for (int unit = 0; unit < kUnits - kHanging; ++unit) {
        SCOPED_TRACE(unit);
        EXPECT_EQ(replies[unit].status, 200);
        EXPECT_EQ(jsonObject(replies[unit].body).value(QStringLiteral("code")).toString(),
                  QString::number(1000 + unit));
        // Exactly one logged request per answering unit, so no request reached the wrong unit.
        EXPECT_EQ(simulator.requests(unit).size(), 1);
    }
    for (int unit = kUnits - kHanging; unit < kUnits; ++unit) {
        EXPECT_EQ(simulator.requests(unit).size(), kHeldEach) << unit;
    }
    QByteArray early;
    for (const auto& socket : held) {
        // A zero wait pulls in anything already sent. Nothing may have come before stop().
        socket->waitForReadyRead(0);
        early += socket->readAll();
        EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
    }
    EXPECT_TRUE(early.isEmpty()) << early.left(200).toStdString();

    // Stopping ends them all without an answer, and the process ends by itself.
    EXPECT_TRUE(simulator.stop());
    const QByteArray late = drainUntilClosed(held);
    EXPECT_TRUE(late.isEmpty()) << late.left(200).toStdString();
    for (const auto& socket : held) {
        EXPECT_NE(socket->state(), QAbstractSocket::ConnectedState);
    }
}

// Three units with two waiting requests each, under four kinds of stalled answer. stop() must
// close all six connections. In the silent cases no byte may have reached any client.
TEST(ScalesSimTest, StopEndsEveryUnitPromptlyWhileRequestsWait)
{
    struct Case {
        QStringList arguments;
        // False where a trickled or endless answer may already have sent headers or bytes, so only
        // the close is checked.
        bool silent; // nothing at all reaches the client
    };
    const std::vector<Case> cases{
        {{QStringLiteral("--fault"), QStringLiteral("hang")}, true},
        {{QStringLiteral("--latency-ms"), QStringLiteral("3600000")}, true},
        {{QStringLiteral("--unit-fault"), QStringLiteral("0:hang"), QStringLiteral("--unit-fault"),
          QStringLiteral("1:endless"), QStringLiteral("--unit-latency"),
          QStringLiteral("2:3600000")},
         false},
        {{QStringLiteral("--fault"), QStringLiteral("trickle"), QStringLiteral("--trickle-ms"),
          QStringLiteral("3600000")},
         false},
    };
    constexpr int kUnits = 3;
    constexpr int kEach = 2;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments.join(' ').toStdString());
        ScalesSimulator simulator(kUnits, test.arguments);
        ASSERT_TRUE(simulator.isRunning());
        std::vector<std::unique_ptr<QTcpSocket>> waiting;
        for (int unit = 0; unit < kUnits; ++unit) {
            for (int request = 0; request < kEach; ++request) {
                waiting.push_back(sendAndLeave(simulator.port(unit), statusRequest()));
            }
        }
        // All six requests logged, across the three units.
        ASSERT_TRUE(simulator.waitForRequests(kUnits * kEach, kWaitMs));
        for (const auto& socket : waiting) {
            EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
        }

        EXPECT_TRUE(simulator.stop());
        const QByteArray received = drainUntilClosed(waiting);
        for (const auto& socket : waiting) {
            EXPECT_NE(socket->state(), QAbstractSocket::ConnectedState);
        }
        if (test.silent) {
            EXPECT_TRUE(received.isEmpty()) << received.left(200).toStdString();
        }
    }
}

// One discovery datagram must bring one answer from each of the three units, each from that unit's
// HTTP port number and with its code: 100, 101, 102.
TEST(ScalesSimTest, DiscoveryIsAnsweredByEveryUnitFromItsOwnPort)
{
    const quint16 udpPort = freeUdpPort();
    ASSERT_NE(udpPort, 0);
    ScalesSimulator simulator(3, {QStringLiteral("--udp-port"), QString::number(udpPort),
                                  QStringLiteral("--code"), QStringLiteral("100")});
    ASSERT_TRUE(simulator.isRunning());
    QUdpSocket console;
    ASSERT_TRUE(console.bind(QHostAddress::LocalHost, 0));
    console.writeDatagram(QByteArrayLiteral("requestTovlin"), QHostAddress::LocalHost, udpPort);

    std::map<quint16, QByteArray> answers;
    const QDeadlineTimer deadline(kWaitMs);
    // Reads until three answers have arrived or the deadline passes.
    while (answers.size() < 3 && !deadline.hasExpired()) {
        if (console.hasPendingDatagrams() || console.waitForReadyRead(50)) {
            const QNetworkDatagram answer = console.receiveDatagram();
            EXPECT_EQ(answer.senderAddress(), QHostAddress(QHostAddress::LocalHost));
            // emplace fails on a second answer from the same port, so a unit answering twice fails
            // the test.
            EXPECT_TRUE(answers.emplace(answer.senderPort(), answer.data()).second);
        }
    }
    const std::map<quint16, QByteArray> expected{
        {simulator.port(0), "responseTovlin:100"},
        {simulator.port(1), "responseTovlin:101"},
        {simulator.port(2), "responseTovlin:102"},
    };
    EXPECT_EQ(answers, expected);
}

} // namespace
