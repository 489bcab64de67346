#pragma once

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

class LiveRegistrations;
struct Options;
class StopSignal;

// Answers the registrations request: the held registrations of a live unit (`live` not null)
// within the request's period, the report file's bytes unchanged, or a generated document. The
// last two are streamed, so their size does not matter.
void provideReport(const Options& options, LiveRegistrations* live, const httplib::Request& request,
                   httplib::Response& response, const StopSignal& stop);

// Every registration a live unit made so far, streamed as one registrations document.
void provideMade(LiveRegistrations& live, httplib::Response& response, const StopSignal& stop);
