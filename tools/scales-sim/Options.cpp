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
    const char* name;
    const char* argument; // null for a switch
    const char* help;
    std::function<std::string(Options&, const std::string&)> apply;
};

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
constexpr std::uint64_t kMaxTrickleMs = 3600 * 1000;
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint32_t>::max();

const std::vector<OptionRule>& optionRules()
{
    static const std::vector<OptionRule> rules{
        {"--address", "A",
         "IPv4 address of the HTTP service and of the discovery answers (127.0.0.1)",
         [](Options& options, const std::string& text) -> std::string {
             in_addr parsed{};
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
             if (text.empty() || text.find_first_of("\r\n") != std::string::npos) {
                 return "expects a URL on one line";
             }
             options.redirectTo = text;
             return {};
         }},
        {"--trickle-ms", "N", "pause between two bytes of the trickle fault, in ms (1500)",
         numberInto(&Options::trickleMs, 0, kMaxTrickleMs)},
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
        if (const std::string problem = rule->apply(options, argument.value_or(""));
            !problem.empty()) {
            *error = name + ": " + problem;
            return std::nullopt;
        }
    }
    const bool redirects = std::any_of(options.faults.begin(), options.faults.end(),
                                       [](const Fault& fault) { return isRedirect(fault.kind); });
    if (redirects && options.redirectTo.empty()) {
        *error = "the redirect faults need --redirect-to";
        return std::nullopt;
    }
    return options;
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
        left.resize(std::max<std::size_t>(left.size() + 2, 30), ' ');
        text += left + rule.help + "\n";
    }
    text += "\nFault kinds (\"status:\" ones apply only to the status request):\n" +
            faultKindsHelp() +
            "\nThe first output line tells where it listens; SIGTERM or SIGINT ends it.\n";
    return text;
}
