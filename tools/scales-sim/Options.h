#pragma once

#include "Faults.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A fault that only one unit of a multi-unit simulator has.
struct UnitFault {
    int unit;
    Fault fault;
};

// A delay that only one unit has, instead of --latency-ms.
struct UnitLatency {
    int unit;
    int ms;
};

// A clock of its own for one unit, instead of --clock-offset.
struct UnitClockOffset {
    int unit;
    std::int64_t seconds;
};

// Everything the command line can set, with the values a unit has out of the box.
struct Options {
    std::string address = "127.0.0.1";
    int port = 5001; // 0: any free port
    std::string code = "12345";
    bool codeAsNumber = false;
    std::optional<std::string> statusBody;

    bool udp = true;
    int udpPort = 5001;
    std::optional<std::string> udpPayload;
    std::optional<std::size_t> udpPayloadSize;

    std::string uploadDir; // empty: a fresh folder under the system temporary folder
    std::string requestLog;

    std::string reportFile;
    std::uint64_t reportCount = 3;
    std::uint64_t reportSeed = 1;
    std::uint64_t reportGoods = 1000;
    std::uint64_t reportOperators = 100;

    // Live units: registrations made as time goes by, instead of a generated document.
    std::uint64_t livePerMinute = 0; // 0: not live
    std::uint64_t liveMemory = 100000;
    std::int64_t clockOffsetSeconds = 0;

    std::vector<Fault> faults;
    std::string redirectTo; // where the redirect faults point, before the request's path
    int trickleMs = 1500;
    int latencyMs = 0; // before every answer

    // Several units in one process, on consecutive ports from `port`.
    int units = 1;
    std::vector<std::string> codes; // one per unit; empty: derived from `code`
    std::vector<UnitFault> unitFaults;
    std::vector<UnitLatency> unitLatencies;
    std::vector<UnitClockOffset> unitClockOffsets;
    int workers = 0; // per unit; 0: as many as suits the number of units

    bool help = false;
};

// What unit `index` of a multi-unit simulator is told: its own code, its own faults before the
// shared ones, its own delay and the number of workers it gets.
Options optionsForUnit(const Options& options, int index);

// Reads the command line; on a mistake returns nothing and says why in `error`.
std::optional<Options> parseOptions(int argc, char** argv, std::string* error);

// One line per option.
std::string optionsHelp();
