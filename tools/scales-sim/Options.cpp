/*
 * parseOptions walks argv, finds each name in one fixed rule table and lets that rule's apply
 * function check its argument and store it into an Options. Once every argument is read, it checks
 * the combinations no single rule can see: codes against units, per-unit indexes, the port range,
 * live against report file, and redirect faults against their target. optionsForUnit then turns
 * the shared Options into one unit's own code, faults, latency, clock offset, workers and port,
 * with the per-unit lists emptied. optionsHelp prints from the same table, so the help text and
 * the parser list the same options in the same order.
 */
#include "Options.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

// A switch has no argument; `apply` gets the argument text and says what is wrong with it.
struct OptionRule {
    // Matched exactly against the argument, or against its part before the first '='.
    const char* name;
    const char* argument; // null for a switch
    const char* help;
    // Returns an empty string on success, otherwise a reason that parseOptions prefixes with the
    // option name.
    std::function<std::string(Options&, const std::string&)> apply;
};

// The whole text must be decimal digits in range: an empty text, trailing characters as in "12x",
// a sign or a value beyond 64 bits all give nothing.
std::optional<std::uint64_t> number(const std::string& text, std::uint64_t lowest,
                                    std::uint64_t highest)
{
    std::uint64_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size() || value < lowest ||
        value > highest) {
        return std::nullopt;
    }
    return value;
}

// Sets `target` from a number argument, or explains the allowed range.
template <typename T>
std::function<std::string(Options&, const std::string&)>
numberInto(T Options::*target, std::uint64_t lowest, std::uint64_t highest)
{
    // Captures the member pointer and the bounds by value; the cast relies on each caller's
    // `highest` fitting in T.
    return [=](Options& options, const std::string& text) -> std::string {
        const auto value = number(text, lowest, highest);
        if (!value) {
            return "expects a whole number from " + std::to_string(lowest) + " to " +
                   std::to_string(highest) + ", got \"" + text + "\"";
        }
        options.*target = static_cast<T>(*value);
        return {};
    };
}

std::function<std::string(Options&, const std::string&)> textInto(std::string Options::*target)
{
    return [=](Options& options, const std::string& text) -> std::string {
        options.*target = text;
        return {};
    };
}

constexpr std::uint64_t kMaxPort = 65535;
// The largest payload one IPv4 datagram can carry.
constexpr std::uint64_t kMaxDatagram = 65507;
// An hour: longer pauses only ever come from a typing mistake.
constexpr std::uint64_t kMaxPauseMs = 3600 * 1000;
// Counts and sizes are capped at the largest 32-bit unsigned value.
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint32_t>::max();
// Each unit costs a listening thread and its workers; a thousand is far beyond any test.
constexpr std::uint64_t kMaxUnits = 1000;
constexpr std::uint64_t kMaxWorkers = 256;
// A single unit keeps workers for a few long answers besides normal traffic; with many units
// a few each suffice, since hanging requests hold none.
constexpr int kSingleUnitWorkers = 32;
constexpr int kWorkersPerUnit = 4;
// Ten registrations a second per unit, and ten years either way of the host's clock, are beyond
// anything a test or a plant needs.
constexpr std::uint64_t kMaxPerMinute = 600;
// 316,224,000 seconds, ten years of 366 days.
constexpr std::int64_t kMaxClockOffset = 10LL * 366 * 24 * 3600;

// Unlike number(), parses a signed value, so a leading '-' puts the unit's clock behind.
std::optional<std::int64_t> clockOffset(const std::string& text)
{
    std::int64_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size() || value < -kMaxClockOffset ||
        value > kMaxClockOffset) {
        return std::nullopt;
    }
    return value;
}

std::string clockOffsetRange()
{
    return "expects seconds from " + std::to_string(-kMaxClockOffset) + " to " +
           std::to_string(kMaxClockOffset);
}

// Splits "INDEX:REST" of the per-unit options; the index is checked against --units later.
std::string unitIndex(const std::string& text, int* index, std::string* rest)
{
    // With no colon there is no index, so "3" alone fails; "3:abc" gives index 3 and rest "abc";
    // indexes run from 0 to 999.
    const std::size_t colon = text.find(':');
    const auto value =
        colon == std::string::npos ? std::nullopt : number(text.substr(0, colon), 0, kMaxUnits - 1);
    if (!value) {
        return "expects INDEX:..., the unit's index from 0, got \"" + text + "\"";
    }
    *index = static_cast<int>(*value);
    *rest = text.substr(colon + 1);
    return {};
}

// "100" + 2 = "102", "0099" + 1 = "0100": the digits of a numeric code, counted on.
std::string addToDigits(std::string digits, int amount)
{
    // Adds from the last digit leftwards while a carry remains: "0099" + 1 turns 9 into 0 (carry
    // 1), 9 into 0 (carry 1), 0 into 1, giving "0100"; "999" + 1 carries out of the front and
    // gives "1000".
    auto carry = static_cast<unsigned>(amount);
    for (auto position = digits.rbegin(); position != digits.rend() && carry > 0; ++position) {
        const unsigned sum = static_cast<unsigned>(*position - '0') + carry;
        *position = static_cast<char>('0' + sum % 10);
        carry = sum / 10;
    }
    return carry > 0 ? std::to_string(carry) + digits : digits;
}

bool allDigits(const std::string& text)
{
    // An empty code is not all digits, so it gets a suffix rather than being counted on.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char character) {
        return character >= '0' && character <= '9';
    });
}

const std::vector<OptionRule>& optionRules()
{
    // Static, so the pointers findRule returns stay valid for the whole run; the order here is the
    // order of the help text.
    static const std::vector<OptionRule> rules{
        {"--address", "A",
         "IPv4 address of the HTTP service and of the discovery answers (127.0.0.1)",
         [](Options& options, const std::string& text) -> std::string {
             in_addr parsed{};
             // inet_pton with AF_INET returns 1 only for a dotted-quad address; names and IPv6
             // text are refused.
             if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
                 return "expects an IPv4 address, got \"" + text + "\"";
             }
             options.address = text;
             return {};
         }},
        {"--port", "N", "TCP port of the HTTP service, 0 for any free port (5001)",
         numberInto(&Options::port, 0, kMaxPort)},
        {"--code", "TEXT", "the unit's code (12345)", textInto(&Options::code)},
        {"--code-as-number", nullptr, "write the code in the status answer as a JSON number",
         [](Options& options, const std::string&) -> std::string {
             options.codeAsNumber = true;
             return {};
         }},
        {"--status-body", "TEXT", "answer the status request with exactly this body",
         [](Options& options, const std::string& text) -> std::string {
             options.statusBody = text;
             return {};
         }},
        {"--udp-port", "N", "UDP port the discovery responder listens on (5001)",
         numberInto(&Options::udpPort, 1, kMaxPort)},
        {"--no-udp", nullptr, "no discovery responder",
         [](Options& options, const std::string&) -> std::string {
             options.udp = false;
             return {};
         }},
        {"--udp-payload", "TEXT", "answer discovery requests with exactly this payload",
         [](Options& options, const std::string& text) -> std::string {
             options.udpPayload = text;
             return {};
         }},
        {"--udp-payload-size", "N",
         "answer discovery requests with N bytes: the usual prefix, then filler",
         [](Options& options, const std::string& text) -> std::string {
             // From one byte up to the largest IPv4 datagram payload.
             const auto value = number(text, 1, kMaxDatagram);
             if (!value) {
                 return "expects a whole number from 1 to " + std::to_string(kMaxDatagram);
             }
             options.udpPayloadSize = static_cast<std::size_t>(*value);
             return {};
         }},
        {"--upload-dir", "DIR", "folder for received uploads (default: a fresh temporary folder)",
         textInto(&Options::uploadDir)},
        {"--request-log", "FILE", "append one JSON line per received HTTP request",
         textInto(&Options::requestLog)},
        {"--report-file", "FILE", "answer the registrations request with this file's bytes",
         textInto(&Options::reportFile)},
        {"--report-count", "N", "number of generated registrations (3)",
         numberInto(&Options::reportCount, 0, kUnlimited)},
        {"--report-seed", "S", "seed of the generated registrations (1)",
         numberInto(&Options::reportSeed, 0, std::numeric_limits<std::uint64_t>::max())},
        {"--report-goods", "G", "goods codes 1..G in generated registrations (1000)",
         numberInto(&Options::reportGoods, 1, kUnlimited)},
        {"--report-operators", "O", "operator codes 1..O in generated registrations (100)",
         numberInto(&Options::reportOperators, 1, kUnlimited)},
        {"--live", "PER_MINUTE",
         "live units: each makes PER_MINUTE registrations a minute, stamped with its clock",
         numberInto(&Options::livePerMinute, 1, kMaxPerMinute)},
        {"--memory", "N", "registrations a live unit holds; older ones roll over (100000)",
         numberInto(&Options::liveMemory, 1, kUnlimited)},
        {"--clock-offset", "SECONDS", "live units' clocks are this far ahead, or behind (0)",
         [](Options& options, const std::string& text) -> std::string {
             const auto value = clockOffset(text);
             if (!value) {
                 return clockOffsetRange() + ", got \"" + text + "\"";
             }
             options.clockOffsetSeconds = *value;
             return {};
         }},
        {"--unit-clock-offset", "I:SECONDS",
         "like --clock-offset, for unit I (from 0) only; repeatable",
         [](Options& options, const std::string& text) -> std::string {
             int unit = 0;
             std::string rest;
             if (std::string problem = unitIndex(text, &unit, &rest); !problem.empty()) {
                 return problem;
             }
             const auto value = clockOffset(rest);
             if (!value) {
                 return clockOffsetRange() + " after the index, got \"" + text + "\"";
             }
             options.unitClockOffsets.push_back({unit, *value});
             return {};
         }},
        {"--fault", "KIND[@PATH]",
         "misbehave on PATH, or everywhere; repeatable, the first that applies wins",
         [](Options& options, const std::string& text) -> std::string {
             std::string error;
             const auto fault = parseFault(text, &error);
             if (!fault) {
                 return error;
             }
             options.faults.push_back(*fault);
             return {};
         }},
        {"--redirect-to", "URL",
         "Location of the redirect faults: URL followed by the request's path and query",
         [](Options& options, const std::string& text) -> std::string {
             // The text goes into a Location header, so a line break inside it is refused.
             if (text.empty() || text.find_first_of("\r\n") != std::string::npos) {
                 return "expects a URL on one line";
             }
             options.redirectTo = text;
             return {};
         }},
        {"--trickle-ms", "N", "pause between two bytes of the trickle fault, in ms (1500)",
         numberInto(&Options::trickleMs, 0, kMaxPauseMs)},
        {"--latency-ms", "N", "wait N ms before answering any request (0)",
         numberInto(&Options::latencyMs, 0, kMaxPauseMs)},
        {"--units", "N",
         "serve N units on consecutive ports from --port (1); codes count on from --code",
         numberInto(&Options::units, 1, kMaxUnits)},
        {"--codes", "A,B,...", "the units' codes, one per unit, instead of counting on",
         [](Options& options, const std::string& text) -> std::string {
             std::vector<std::string> codes;
             // Splits on every comma: "12,,3" or a trailing comma yields an empty code and fails,
             // and an empty argument yields one empty code and fails too.
             for (std::size_t start = 0;;) {
                 // find returns npos past the last comma; clamping it to the size makes the last
                 // piece run to the end.
                 const std::size_t comma = std::min(text.find(',', start), text.size());
                 codes.push_back(text.substr(start, comma - start));
                 if (codes.back().empty()) {
                     return "expects codes separated by commas, none empty, got \"" + text + "\"";
                 }
                 if (comma == text.size()) {
                     break;
                 }
                 start = comma + 1;
             }
             options.codes = std::move(codes);
             return {};
         }},
        {"--unit-fault", "I:KIND[@PATH]",
         "like --fault, for unit I (from 0) only, before the shared ones; repeatable",
         [](Options& options, const std::string& text) -> std::string {
             int unit = 0;
             std::string rest;
             if (std::string problem = unitIndex(text, &unit, &rest); !problem.empty()) {
                 return problem;
             }
             std::string error;
             const auto fault = parseFault(rest, &error);
             if (!fault) {
                 return error;
             }
             options.unitFaults.push_back({unit, *fault});
             return {};
         }},
        {"--unit-latency", "I:MS", "like --latency-ms, for unit I (from 0) only; repeatable",
         [](Options& options, const std::string& text) -> std::string {
             int unit = 0;
             std::string rest;
             if (std::string problem = unitIndex(text, &unit, &rest); !problem.empty()) {
                 return problem;
             }
             const auto value = number(rest, 0, kMaxPauseMs);
             if (!value) {
                 return "expects a delay from 0 to " + std::to_string(kMaxPauseMs) +
                        " ms after the index, got \"" + text + "\"";
             }
             // Entries are only collected here; for a unit named more than once, optionsForUnit
             // keeps the last.
             options.unitLatencies.push_back({unit, static_cast<int>(*value)});
             return {};
         }},
        {"--workers", "N", "worker threads per unit (32 for one unit, 4 each for more)",
         numberInto(&Options::workers, 1, kMaxWorkers)},
        {"--help", nullptr, "show this list and exit",
         [](Options& options, const std::string&) -> std::string {
             options.help = true;
             return {};
         }},
    };
    return rules;
}

const OptionRule* findRule(const std::string& name)
{
    for (const OptionRule& rule : optionRules()) {
        if (name == rule.name) {
            return &rule;
        }
    }
    return nullptr;
}

} // namespace

std::optional<Options> parseOptions(int argc, char** argv, std::string* error)
{
    Options options;
    bool unitsGiven = false;
    // Index 0 is the program name.
    for (int index = 1; index < argc; ++index) {
        std::string name = argv[index];
        std::optional<std::string> argument;
        // "--name=value" is accepted as well as "--name value".
        if (const std::size_t equals = name.find('='); equals != std::string::npos) {
            argument = name.substr(equals + 1);
            name.resize(equals);
        }
        const OptionRule* rule = findRule(name);
        if (!rule) {
            *error = "unknown option \"" + name + "\"";
            return std::nullopt;
        }
        // An option that needs an argument takes the next word whatever it is, even one starting
        // with "--".
        if (rule->argument && !argument) {
            if (index + 1 >= argc) {
                *error = name + " needs an argument " + rule->argument;
                return std::nullopt;
            }
            argument = argv[++index];
        } else if (!rule->argument && argument) {
            *error = name + " takes no argument";
            return std::nullopt;
        }
        // Switches get an empty argument, which their apply functions ignore.
        if (const std::string problem = rule->apply(options, argument.value_or(""));
            !problem.empty()) {
            *error = name + ": " + problem;
            return std::nullopt;
        }
        // Tracked apart from options.units, since the default count cannot be told from an
        // explicit "--units 1".
        unitsGiven = unitsGiven || name == "--units";
    }
    if (!options.codes.empty()) {
        if (!unitsGiven) {
            // Codes alone set the unit count: "--codes 1,2,3" serves three units.
            options.units = static_cast<int>(options.codes.size());
        } else if (options.codes.size() != static_cast<std::size_t>(options.units)) {
            *error = "--codes names " + std::to_string(options.codes.size()) + " codes for " +
                     std::to_string(options.units) + " units";
            return std::nullopt;
        }
    }
    // Checked only after all arguments, since --units may come after the per-unit options that
    // name an index.
    const auto beyond = [&](int unit) { return unit >= options.units; };
    if (std::any_of(options.unitFaults.begin(), options.unitFaults.end(),
                    [&](const UnitFault& entry) { return beyond(entry.unit); }) ||
        std::any_of(options.unitLatencies.begin(), options.unitLatencies.end(),
                    [&](const UnitLatency& entry) { return beyond(entry.unit); }) ||
        std::any_of(options.unitClockOffsets.begin(), options.unitClockOffsets.end(),
                    [&](const UnitClockOffset& entry) { return beyond(entry.unit); })) {
        *error = "a unit index is not below --units " + std::to_string(options.units);
        return std::nullopt;
    }
    // Port 0 lets each unit take any free port, so only a fixed first port is checked: 65530 with
    // 10 units would reach 65539 and is refused.
    if (options.port != 0 && options.port + options.units - 1 > static_cast<int>(kMaxPort)) {
        *error = "the ports of " + std::to_string(options.units) + " units from " +
                 std::to_string(options.port) + " go past " + std::to_string(kMaxPort);
        return std::nullopt;
    }
    if (options.livePerMinute > 0 && !options.reportFile.empty()) {
        *error = "a live unit makes its own registrations: --live and --report-file exclude "
                 "each other";
        return std::nullopt;
    }
    // Looks through both the shared and the per-unit faults, since either kind can ask for a
    // redirect.
    const bool redirects =
        std::any_of(options.faults.begin(), options.faults.end(),
                    [](const Fault& fault) { return isRedirect(fault.kind); }) ||
        std::any_of(options.unitFaults.begin(), options.unitFaults.end(),
                    [](const UnitFault& entry) { return isRedirect(entry.fault.kind); });
    if (redirects && options.redirectTo.empty()) {
        *error = "the redirect faults need --redirect-to";
        return std::nullopt;
    }
    return options;
}

Options optionsForUnit(const Options& options, int index)
{
    // Starts from a full copy, then overwrites what differs per unit.
    Options unit = options;
    if (!options.codes.empty()) {
        unit.code = options.codes[static_cast<std::size_t>(index)];
    } else if (index > 0) {
        // Unit 0 keeps the given code; for unit 2, "0099" becomes "0101" while "A7" becomes
        // "A7-2".
        unit.code = allDigits(options.code) ? addToDigits(options.code, index)
                                            : options.code + "-" + std::to_string(index);
    }
    unit.faults.clear();
    // The unit's own faults come first and the shared ones after, so with first-match-wins a
    // unit's fault takes precedence.
    for (const UnitFault& entry : options.unitFaults) {
        if (entry.unit == index) {
            unit.faults.push_back(entry.fault);
        }
    }
    unit.faults.insert(unit.faults.end(), options.faults.begin(), options.faults.end());
    // Later entries overwrite earlier ones, so the last latency given for a unit wins; the same
    // holds for clock offsets below.
    for (const UnitLatency& entry : options.unitLatencies) {
        if (entry.unit == index) {
            unit.latencyMs = entry.ms;
        }
    }
    for (const UnitClockOffset& entry : options.unitClockOffsets) {
        if (entry.unit == index) {
            unit.clockOffsetSeconds = entry.seconds;
        }
    }
    // A workers value of 0 is replaced by 32 for a single unit or 4 each when there are more.
    if (unit.workers == 0) {
        unit.workers = options.units == 1 ? kSingleUnitWorkers : kWorkersPerUnit;
    }
    // With port 0 every unit keeps 0 and takes any free port; otherwise unit 3 from port 5001
    // listens on 5004.
    if (options.port != 0) {
        unit.port = options.port + index;
    }
    // Clears the multi-unit fields so the returned Options describes exactly one unit.
    unit.units = 1;
    unit.codes.clear();
    unit.unitFaults.clear();
    unit.unitLatencies.clear();
    unit.unitClockOffsets.clear();
    return unit;
}

std::string optionsHelp()
{
    std::string text = "Usage: scales-sim [OPTION]...\n"
                       "Stands in for a scales unit: HTTP service and discovery responder.\n\n";
    for (const OptionRule& rule : optionRules()) {
        std::string left = std::string("  ") + rule.name;
        if (rule.argument) {
            left += std::string(" ") + rule.argument;
        }
        // Pads the name and argument to column 30, or adds two spaces when they are longer, so the
        // help texts line up.
        left.resize(std::max<std::size_t>(left.size() + 2, 30), ' ');
        text += left + rule.help + "\n";
    }
    text += "\nFault kinds (\"status:\" ones apply only to the status request):\n" +
            faultKindsHelp() +
            "\nThe first output line tells where it listens; SIGTERM or SIGINT ends it:\n"
            "  listening http://ADDRESS:PORT udp UDPPORT upload-dir DIR\n"
            "With --units N above 1, the ports of all units in order come before the folder,\n"
            "and each unit keeps its uploads in DIR/PORT:\n"
            "  listening http://ADDRESS:PORT udp UDPPORT units PORT,PORT2,... upload-dir DIR\n"
            "Every line of the request log names the port of the unit that took the request.\n"
            "A discovery request is answered by every unit, each from its own port.\n"
            "\nLive units (--live) answer the registrations request with the registrations they\n"
            "hold stamped within fromDateTime..toDateTime (yyyy-mm-dd hh:mm:ss, both included),\n"
            "and GET /get_simMade with every registration they ever made, held or rolled over.\n";
    return text;
}
