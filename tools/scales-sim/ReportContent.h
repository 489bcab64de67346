#pragma once

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

struct Options;
class StopSignal;

// Answers the registrations request: the report file's bytes unchanged, or a generated
// document. Both are streamed, so their size does not matter.
void provideReport(const Options& options, const httplib::Request& request,
                   httplib::Response& response, const StopSignal& stop);
