/*
 * Fault names map to kinds through one table, which also builds the names list and the help text.
 * parseFault splits "KIND@PATH", checks that the path begins with '/', and checks that the kind
 * can answer that path. faultFor then picks, per request, the first fault whose path matches and
 * whose kind applies there.
 */
#include "Faults.h"

#include "Endpoints.h"

#include <array>
#include <utility>

namespace {

struct KindEntry {
    std::string_view name;
    FaultKind kind;
    std::string_view help;
};

// Entry order is the order of the names list and help lines; the size 13 must equal the number of
// entries.
constexpr std::array<KindEntry, 13> kKinds{{
    {"404", FaultKind::NotFound, "answer 404"},
    {"500", FaultKind::ServerError, "answer 500"},
    {"hang", FaultKind::Hang, "read the request and never answer"},
    {"close", FaultKind::Close, "send half an answer, then close the connection"},
    {"redirect", FaultKind::Redirect, "answer 302 towards --redirect-to"},
    {"redirect307", FaultKind::Redirect307, "answer 307 towards --redirect-to"},
    {"not-json", FaultKind::NotJson, "status: a body that is not JSON"},
    {"array", FaultKind::Array, "status: a JSON array"},
    {"no-code", FaultKind::NoCode, "status: an object without \"code\""},
    {"code-zero", FaultKind::CodeZero, "status: code \"0\""},
    {"truncated", FaultKind::Truncated, "status: an object cut short"},
    {"trickle", FaultKind::Trickle,
     "status or registrations: a short body, one byte per --trickle-ms"},
    {"endless", FaultKind::Endless, "status or registrations: a 200 answer whose body never ends"},
}};

// A fault that changes a body answers the status request; an endless or trickled body
// answers the registrations request too. Every other fault answers any path.
bool bodyFaultApplies(FaultKind kind, std::string_view path)
{
    // E.g. Truncated on /get_reportTable: it changes a body, the path is not the status one, and
    // it is neither endless nor trickle, so false.
    return !changesStatusBody(kind) || path == kDeviceStatusPath ||
           ((kind == FaultKind::Endless || kind == FaultKind::Trickle) && path == kReportPath);
}

} // namespace

std::optional<Fault> parseFault(std::string_view text, std::string* error)
{
    // Without '@', `at` is npos: the name is the whole text and the path stays empty.
    const std::size_t at = text.find('@');
    const std::string_view name = text.substr(0, at);
    Fault fault{FaultKind::NotFound,
                std::string(at == std::string_view::npos ? "" : text.substr(at + 1))};
    bool known = false;
    // No break: were two entries to share a name, the last would win.
    for (const KindEntry& entry : kKinds) {
        if (entry.name == name) {
            fault.kind = entry.kind;
            known = true;
        }
    }
    if (!known) {
        *error = "unknown fault \"" + std::string(name) + "\" (known: " + faultKindNames() + ")";
        return std::nullopt;
    }
    // "hang@" (empty path) and "hang@x" are both rejected here.
    if (at != std::string_view::npos && (fault.path.empty() || fault.path.front() != '/')) {
        *error = "the path of a fault must start with '/': " + std::string(text);
        return std::nullopt;
    }
    // E.g. "trickle@/get_reportTable" passes; "array@/get_reportTable" fails with a message naming
    // only the status path.
    if (!fault.path.empty() && !bodyFaultApplies(fault.kind, fault.path)) {
        *error =
            "fault \"" + std::string(name) + "\" applies only to " +
            std::string(kDeviceStatusPath) +
            (bodyFaultApplies(fault.kind, kReportPath) ? " and " + std::string(kReportPath) : "");
        return std::nullopt;
    }
    return fault;
}

std::string faultKindNames()
{
    std::string names;
    for (const KindEntry& entry : kKinds) {
        // Separators go only between names, never before the first.
        names += names.empty() ? "" : ", ";
        names += entry.name;
    }
    return names;
}

std::string faultKindsHelp()
{
    std::string text;
    for (const KindEntry& entry : kKinds) {
        std::string left = "  " + std::string(entry.name);
        // Pads to 16 columns; resize would also cut a name longer than 14 characters.
        left.resize(16, ' ');
        text += left + std::string(entry.help) + "\n";
    }
    return text;
}

bool changesStatusBody(FaultKind kind)
{
    switch (kind) {
    case FaultKind::NotJson:
    case FaultKind::Array:
    case FaultKind::NoCode:
    case FaultKind::CodeZero:
    case FaultKind::Truncated:
    case FaultKind::Trickle:
    // Trickle and Endless count here so that they are limited to their paths like the other body
    // faults.
    case FaultKind::Endless: return true;
    default: return false;
    }
}

bool isRedirect(FaultKind kind)
{
    return kind == FaultKind::Redirect || kind == FaultKind::Redirect307;
}

const Fault* faultFor(const std::vector<Fault>& faults, std::string_view path)
{
    for (const Fault& fault : faults) {
        // An empty path matches every request, yet a body fault still answers only its own paths,
        // so "array" alone leaves /set_packTable alone. The pointer returned refers into `faults`.
        const bool pathMatches = fault.path.empty() || fault.path == path;
        const bool kindApplies = bodyFaultApplies(fault.kind, path);
        if (pathMatches && kindApplies) {
            return &fault;
        }
    }
    return nullptr;
}
