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
    Redirect,    // answer 302 towards --redirect-to
    Redirect307, // answer 307 towards --redirect-to
    // Only for the status request: a 200 answer whose body is wrong.
    NotJson,
    Array,
    NoCode,
    CodeZero,
    Truncated,
    // Only for the status request: the usual body, delivered so that it holds the client.
    Trickle, // one byte at a time, --trickle-ms apart
    Endless, // a 200 answer whose body never ends
};

struct Fault {
    FaultKind kind;
    std::string path; // empty: every path
};

// Reads "KIND" or "KIND@PATH"; nothing when the text names no known fault.
std::optional<Fault> parseFault(std::string_view text, std::string* error);

// The names of the kinds, for the help text.
std::string faultKindNames();
// One line per kind: its name and what it does.
std::string faultKindsHelp();

// Kinds that make sense only for the status request.
bool changesStatusBody(FaultKind kind);

bool isRedirect(FaultKind kind);

// The first fault, in command-line order, that applies to a request for `path`; null if none.
const Fault* faultFor(const std::vector<Fault>& faults, std::string_view path);
