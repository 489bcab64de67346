// scales-sim: stands in for a scales unit on the network, for tests and for trying the console
// by hand. See --help for the command line.
#include "HttpService.h"
#include "Options.h"
#include "RequestLog.h"
#include "StopSignal.h"
#include "UdpResponder.h"
#include "UploadStore.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <pthread.h>

namespace {

int fail(const std::string& message)
{
    std::fprintf(stderr, "scales-sim: %s\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const std::optional<Options> parsed = parseOptions(argc, argv, &error);
    if (!parsed) {
        return fail(error + " (see --help)");
    }
    const Options& options = *parsed;
    if (options.help) {
        std::fputs(optionsHelp().c_str(), stdout);
        return 0;
    }

    // The signals that end the simulator are taken by sigwait below, on this thread only;
    // every thread started later inherits the blocked mask. A client that goes away must not
    // end the process either.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // A mistyped report file is reported now rather than as a 500 answer later.
    if (!options.reportFile.empty() && !std::ifstream(options.reportFile, std::ios::binary)) {
        return fail("cannot read the report file \"" + options.reportFile + "\"");
    }
    UploadStore uploads;
    RequestLog log;
    if (!uploads.prepare(options.uploadDir, &error) || !log.open(options.requestLog, &error)) {
        return fail(error);
    }
    StopSignal stop;
    HttpService http(options, log, uploads, stop);
    const int port = http.bind(&error);
    if (port < 0) {
        return fail(error);
    }
    UdpResponder udp;
    if (options.udp && !udp.open(options.address, port, options.udpPort, &error)) {
        return fail(error);
    }

    std::thread httpThread([&http] { http.run(); });
    std::thread udpThread;
    if (options.udp) {
        udpThread = std::thread([&udp, answer = discoveryAnswer(options)] { udp.run(answer); });
    }
    // A stop request must find the service running, or the service would never end.
    if (!http.waitUntilServing()) {
        std::fputs("scales-sim: the HTTP service did not start\n", stderr);
        std::_Exit(2);
    }

    const std::string udpText = options.udp ? std::to_string(options.udpPort) : "-";
    std::printf("listening http://%s:%d udp %s upload-dir %s\n", options.address.c_str(), port,
                udpText.c_str(), uploads.folder().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&endSignals, &received);

    http.stop();
    udp.stop();
    httpThread.join();
    if (udpThread.joinable()) {
        udpThread.join();
    }
    return 0;
}
