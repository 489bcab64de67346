#pragma once

#include <httplib.h>

#include <memory>
#include <string>

struct Fault;
class LiveRegistrations;
struct Options;
class ParkedConnections;
class RequestLog;
class StopSignal;
class UploadStore;

// One unit's HTTP service. Every request goes through one handler, which logs it before
// anything else, applies the faults asked for and then answers like a unit. Each unit has its
// own small pool of workers, so that a unit held up cannot hold up another.
class HttpService {
public:
    HttpService(const Options& options, RequestLog& log, const UploadStore& uploads,
                StopSignal& stop, ParkedConnections& parking);
    ~HttpService();

    // Binds the listening socket to `port`, or to any free port for 0; returns the port, or -1
    // with the reason in `error`.
    int bind(int port, std::string* error);
    int port() const { return m_port; }
    // Serves until stopAccepting(); run it on its own thread. It returns once the requests in
    // progress have ended: cut the connections (Connections::cutAll) and raise the stop signal
    // to end those that hang or wait.
    void run();
    // Waits (bounded) until run() serves; stopAccepting() has no effect before that.
    bool waitUntilServing() const;
    void stopAccepting();

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    void record(const httplib::Request& request);
    // Returns true when the fault took over the answer.
    bool applyFault(const Fault& fault, const httplib::Request& request,
                    httplib::Response& response);
    void answer(const httplib::Request& request, httplib::Response& response, const Fault* fault);
    void breakOff(httplib::Response& response, const std::string& body);
    void trickle(httplib::Response& response, const std::string& body);
    void endless(httplib::Response& response, const std::string& opening);

    const Options& m_options;
    RequestLog& m_log;
    const UploadStore& m_uploads;
    StopSignal& m_stop;
    ParkedConnections& m_parking;
    std::unique_ptr<LiveRegistrations> m_live; // a live unit's registrations, else null
    httplib::Server m_server;
    int m_port = -1;
};
