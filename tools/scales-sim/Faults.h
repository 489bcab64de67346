#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Ways the simulated unit can misbehave, for tests of the console's error handling.
enum class FaultKind {
    NotFound,    // answer 404
    ServerError, // answer 500
    Hang,        // read the request and never answer
    Close,       // close the connection without any answer
    // Only for the status request: a 200 answer whose body is wrong.
    NotJson,
    Array,
    NoCode,
    CodeZero,
    Truncated,
};

struct Fault {
    FaultKind kind;
    std::string path; // empty: every path
};

// Reads "KIND" or "KIND@PATH"; nothing when the text names no known fault.
std::optional<Fault> parseFault(std::string_view text, std::string* error);

// The names of the kinds, for the help text.
std::string faultKindNames();

bool changesStatusBody(FaultKind kind);

// The first fault, in command-line order, that applies to a request for `path`; null if none.
const Fault* faultFor(const std::vector<Fault>& faults, std::string_view path);
