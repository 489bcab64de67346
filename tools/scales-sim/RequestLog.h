#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

// What the log says about one HTTP request.
struct RequestRecord {
    int seq = 0;
    int port = 0; // the unit's: tells units apart when one process serves several
    std::string method;
    std::string path;
    std::string query;  // raw, as sent
    std::string accept; // the Accept header
    // Only for POSTs: the form part that was looked at.
    bool hasPart = false;
    std::string part;
    std::string filename;
    std::string contentType;
    std::size_t size = 0;
    std::string saved; // the kept copy, empty if none
};

// Numbers the requests in arrival order, across all units of the process, and, when a file is
// given, appends one JSON line per request to it. Each line is on disk before the request is
// answered, so a test that sees the answer can rely on the line.
class RequestLog {
public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // An empty path means numbering only.
    bool open(const std::string& path, std::string* error);

    // Gives the record its number, lets `complete` fill in what depends on the number (the
    // name of the kept copy), then writes the line. The whole step is one at a time, so the
    // numbers and the lines keep the same order.
    void add(RequestRecord record, const std::function<void(RequestRecord&)>& complete);

    static std::string line(const RequestRecord& record);

private:
    std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    int m_lastSeq = 0;
};
