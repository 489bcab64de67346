#include "Faults.h"

#include "Endpoints.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<std::string_view, FaultKind>, 9> kKinds{{
    {"404", FaultKind::NotFound},
    {"500", FaultKind::ServerError},
    {"hang", FaultKind::Hang},
    {"close", FaultKind::Close},
    {"not-json", FaultKind::NotJson},
    {"array", FaultKind::Array},
    {"no-code", FaultKind::NoCode},
    {"code-zero", FaultKind::CodeZero},
    {"truncated", FaultKind::Truncated},
}};

} // namespace

std::optional<Fault> parseFault(std::string_view text, std::string* error)
{
    const std::size_t at = text.find('@');
    const std::string_view name = text.substr(0, at);
    Fault fault{FaultKind::NotFound,
                std::string(at == std::string_view::npos ? "" : text.substr(at + 1))};
    bool known = false;
    for (const auto& [kindName, kind] : kKinds) {
        if (kindName == name) {
            fault.kind = kind;
            known = true;
        }
    }
    if (!known) {
        *error = "unknown fault \"" + std::string(name) + "\" (known: " + faultKindNames() + ")";
        return std::nullopt;
    }
    if (at != std::string_view::npos && (fault.path.empty() || fault.path.front() != '/')) {
        *error = "the path of a fault must start with '/': " + std::string(text);
        return std::nullopt;
    }
    if (changesStatusBody(fault.kind) && !fault.path.empty() && fault.path != kDeviceStatusPath) {
        *error =
            "fault \"" + std::string(name) + "\" applies only to " + std::string(kDeviceStatusPath);
        return std::nullopt;
    }
    return fault;
}

std::string faultKindNames()
{
    std::string names;
    for (const auto& kind : kKinds) {
        names += names.empty() ? "" : ", ";
        names += kind.first;
    }
    return names;
}

bool changesStatusBody(FaultKind kind)
{
    switch (kind) {
    case FaultKind::NotJson:
    case FaultKind::Array:
    case FaultKind::NoCode:
    case FaultKind::CodeZero:
    case FaultKind::Truncated:
        return true;
    default:
        return false;
    }
}

const Fault* faultFor(const std::vector<Fault>& faults, std::string_view path)
{
    for (const Fault& fault : faults) {
        const bool pathMatches = fault.path.empty() || fault.path == path;
        const bool kindApplies = !changesStatusBody(fault.kind) || path == kDeviceStatusPath;
        if (pathMatches && kindApplies) {
            return &fault;
        }
    }
    return nullptr;
}
