// Download of one large registration document from the simulator over loopback: the answer
// is streamed to a file, so the resident memory must stay flat whatever its size.
#include "device/DeviceClient.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The number of registrations asked of the simulator comes from the first argument, a million
    // when none is given.
    const QString count = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("1000000");
    QProcess simulator;
    // Port 0 leaves the choice of a free port to the simulator, whose first output line then tells
    // which one it took.
    simulator.start(QStringLiteral(KVARNEL_SCALES_SIM),
                    {"--address", "127.0.0.1", "--port", "0", "--no-udp", "--report-count", count});
    if (!simulator.waitForReadyRead(5000)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    // "listening http://127.0.0.1:PORT udp - upload-dir DIR"
    const QString address =
        QString::fromLatin1(simulator.readLine()).section(QLatin1Char(' '), 1, 1);
    const QString connection = address.mid(QStringLiteral("http://").size());

    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/reg1.json");
    // VmHWM is the peak resident memory so far, read before the download so the two peaks can be
    // compared.
    const long residentBefore = statusKb("VmHWM");
    DeviceClient client;
    QElapsedTimer timer;
    timer.start();
    DeviceClient::Reply reply;
    QEventLoop loop;
    // The callback keeps the reply and quits the local loop, so loop.exec() below returns only
    // once the download has ended.
    client.getToFile(
        DeviceClient::url(connection,
                          QStringLiteral("get_reportTable?fromDateTime=2023-05-01%2000:00:00&"
                                         "toDateTime=2023-05-17%2023:59:59")),
        "application/json", file, [&](const DeviceClient::Reply& answer) {
            reply = answer;
            loop.quit();
        });
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    // The size is taken from the file on disk.
    const double megabytes = QFile(file).size() / 1e6;
    std::printf("download of %s registrations: %s, %.1f MB in %.2f s = %.0f MB/s, peak RSS %ld MB "
                "(before the download %ld MB)\n",
                qPrintable(count), reply.ok ? "ok" : qPrintable(reply.error), megabytes, seconds,
                megabytes / seconds, statusKb("VmHWM") / 1024, residentBefore / 1024);
    simulator.terminate();
    simulator.waitForFinished(3000);
    return reply.ok ? 0 : 1;
}
