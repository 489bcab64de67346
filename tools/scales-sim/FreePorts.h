#pragma once

#include <string>
#include <vector>

// Finds `count` consecutive TCP ports on `address` that nothing uses right now, so that the
// units of one simulator are easy to tell and to list; tries `attempts` times from a port the
// system picks. Empty when no such run turned up. The ports are free only when looked at:
// binding one may still fail afterwards.
std::vector<int> consecutiveFreePorts(const std::string& address, int count, int attempts);
