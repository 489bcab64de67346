#pragma once

#include "Faults.h"

#include <optional>
#include <string>

struct Options;

// The body of the answer to the status request: the unit's description with its code, the
// text given on the command line, or the faulty body `fault` asks for.
std::string deviceStatusBody(const Options& options, std::optional<FaultKind> fault);

// The beginning of a status body that never ends: the code, then a string left open.
std::string deviceStatusOpening(const Options& options);
