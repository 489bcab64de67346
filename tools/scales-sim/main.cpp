// scales-sim: stands in for a scales unit on the network, for tests and for trying the console
// by hand. See --help for the command line.
#include "Connections.h"
#include "FreePorts.h"
#include "HttpService.h"
#include "Options.h"
#include "ParkedConnections.h"
#include "RequestLog.h"
#include "StopSignal.h"
#include "UdpResponder.h"
#include "UploadStore.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>

namespace {

// Tries to find this many consecutive free ports for --port 0 before taking any free ones.
constexpr int kPortRunAttempts = 100;

int fail(const std::string& message)
{
    std::fprintf(stderr, "scales-sim: %s\n", message.c_str());
    return 2;
}

// One simulated unit: what it is told and what it keeps.
struct Unit {
    Options options;
    UploadStore uploads;
    std::unique_ptr<HttpService> http;
    std::thread thread;
};

// Units get consecutive ports: from --port, or, for --port 0, a run that was free a moment ago;
// a unit whose port was taken meanwhile, or all when no run was free, gets any free port.
bool bindUnits(const Options& options, const std::vector<std::unique_ptr<Unit>>& units,
               std::string* error)
{
    const int count = static_cast<int>(units.size());
    std::vector<int> wanted;
    if (options.port != 0) {
        for (int index = 0; index < count; ++index) {
            wanted.push_back(options.port + index);
        }
    } else if (count > 1) {
        wanted = consecutiveFreePorts(options.address, count, kPortRunAttempts);
    }
    for (int index = 0; index < count; ++index) {
        HttpService& http = *units[static_cast<std::size_t>(index)]->http;
        const int port = wanted.empty() ? 0 : wanted[static_cast<std::size_t>(index)];
        if (http.bind(port, error) < 0 && (options.port != 0 || http.bind(0, error) < 0)) {
            return false;
        }
    }
    return true;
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
    // Many units, and the connections of requests that hang, each take a descriptor.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    UploadStore uploads;
    RequestLog log;
    ParkedConnections parking;
    if (!uploads.prepare(options.uploadDir, &error) || !log.open(options.requestLog, &error) ||
        !parking.open(&error)) {
        return fail(error);
    }
    StopSignal stop;
    std::vector<std::unique_ptr<Unit>> units;
    for (int index = 0; index < options.units; ++index) {
        auto unit = std::make_unique<Unit>();
        unit->options = optionsForUnit(options, index);
        unit->http =
            std::make_unique<HttpService>(unit->options, log, unit->uploads, stop, parking);
        units.push_back(std::move(unit));
    }
    if (!bindUnits(options, units, &error)) {
        return fail(error);
    }
    std::vector<int> ports;
    for (const auto& unit : units) {
        ports.push_back(unit->http->port());
        // Several units keep their uploads apart, each in a folder named after its port.
        const std::string folder = units.size() == 1
                                       ? uploads.folder()
                                       : uploads.folder() + "/" + std::to_string(ports.back());
        if (!unit->uploads.prepare(folder, &error)) {
            return fail(error);
        }
    }
    UdpResponder udp;
    if (options.udp && !udp.open(options.address, ports, options.udpPort, &error)) {
        return fail(error);
    }

    for (const auto& unit : units) {
        unit->thread = std::thread([&http = *unit->http] { http.run(); });
    }
    std::thread parkingThread([&parking] { parking.run(); });
    std::thread udpThread;
    if (options.udp) {
        std::vector<std::string> answers;
        for (const auto& unit : units) {
            answers.push_back(discoveryAnswer(unit->options));
        }
        udpThread = std::thread([&udp, answers = std::move(answers)] { udp.run(answers); });
    }
    // A stop request must find the services running, or they would never end.
    for (const auto& unit : units) {
        if (!unit->http->waitUntilServing()) {
            std::fputs("scales-sim: the HTTP service did not start\n", stderr);
            std::_Exit(2);
        }
    }

    const std::string udpText = options.udp ? std::to_string(options.udpPort) : "-";
    std::string unitsText;
    if (units.size() > 1) {
        unitsText = " units ";
        for (std::size_t index = 0; index < ports.size(); ++index) {
            unitsText += (index == 0 ? "" : ",") + std::to_string(ports[index]);
        }
    }
    std::printf("listening http://%s:%d udp %s%s upload-dir %s\n", options.address.c_str(),
                ports.front(), udpText.c_str(), unitsText.c_str(), uploads.folder().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&endSignals, &received);

    // Connections are cut before anything that waits is woken, so that requests that hang or
    // wait end without an answer.
    for (const auto& unit : units) {
        unit->http->stopAccepting();
    }
    Connections::cutAll(ports);
    stop.raise();
    parking.stop();
    udp.stop();
    for (const auto& unit : units) {
        unit->thread.join();
    }
    parkingThread.join();
    if (udpThread.joinable()) {
        udpThread.join();
    }
    return 0;
}
