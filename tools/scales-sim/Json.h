#pragma once

#include <string>
#include <string_view>

// The simulator writes its few JSON texts by hand; this quotes one string value. Bytes at or
// above 0x80 pass through unchanged, so UTF-8 text stays readable.
std::string jsonString(std::string_view text);
