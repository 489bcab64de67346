/*
 * Builds the JSON text of status answers by hand. The normal body describes the unit with its
 * code, or is the command-line text when one is given. Body faults give malformed variants
 * instead, and the opening is the start of a body that never closes.
 */
#include "DeviceStatus.h"

#include "Json.h"
#include "Options.h"

namespace {

std::string codeValue(const Options& options, const std::string& code)
{
    // With codeAsNumber the code goes in bare, e.g. 42 rather than "42", so it must be digits for
    // the result to stay JSON.
    return options.codeAsNumber ? code : jsonString(code);
}

std::string describe(const Options& options, const std::string& code)
{
    return "{\"name\": \"Весы-симулятор\", \"code\": " + codeValue(options, code) +
           ", \"version\": \"1.0\"}";
}

} // namespace

std::string deviceStatusBody(const Options& options, std::optional<FaultKind> fault)
{
    if (fault) {
        switch (*fault) {
        case FaultKind::NotJson: return "unit ready";
        case FaultKind::Array: return "[1,2]";
        case FaultKind::NoCode: return "{\"name\": \"Весы-симулятор\", \"version\": \"1.0\"}";
        case FaultKind::CodeZero: return describe(options, "0");
        case FaultKind::Truncated: {
            // Cut right after the code's name, on an ASCII byte: only the structure is broken.
            const std::string whole = describe(options, options.code);
            // 8 is the length of `"code": `, so the text ends just after that key and its space.
            return whole.substr(0, whole.find("\"code\": ") + 8);
        }
        default: break;
        }
    }
    // A command-line body replaces the description only when no body fault asked for something
    // else.
    return options.statusBody ? *options.statusBody : describe(options, options.code);
}

std::string deviceStatusOpening(const Options& options)
{
    return "{\"code\": " + codeValue(options, options.code) + ", \"filler\": \"";
}
