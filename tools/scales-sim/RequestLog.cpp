/*
 * Numbers requests and, when a file is open, appends one JSON line for each. add() assigns the
 * next number, lets the caller's callback fill in fields that depend on it, and writes the line,
 * all under one mutex. line() builds the object and adds the upload fields only when the record
 * has a part.
 */
#include "RequestLog.h"

#include "Json.h"

#include <cerrno>
#include <cstring>

RequestLog::~RequestLog()
{
    if (m_file) {
        std::fclose(m_file);
    }
}

bool RequestLog::open(const std::string& path, std::string* error)
{
    if (path.empty()) {
        return true;
    }
    // Mode "ab" appends, so lines from earlier runs stay in the file.
    m_file = std::fopen(path.c_str(), "ab");
    if (!m_file) {
        *error = "cannot open the request log \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}

void RequestLog::add(RequestRecord record, const std::function<void(RequestRecord&)>& complete)
{
    std::lock_guard lock(m_mutex);
    // Numbering starts at 1: the first add() raises m_lastSeq from 0 to 1.
    record.seq = ++m_lastSeq;
    complete(record);
    if (m_file) {
        const std::string text = line(record) + "\n";
        std::fwrite(text.data(), 1, text.size(), m_file);
        // The flush happens under the lock, before add() returns, so lines reach the file in
        // number order.
        std::fflush(m_file);
    }
}

std::string RequestLog::line(const RequestRecord& record)
{
    // Strings go through jsonString and numbers are written bare; the field order is fixed.
    std::string text =
        "{\"seq\":" + std::to_string(record.seq) + ",\"port\":" + std::to_string(record.port) +
        ",\"method\":" + jsonString(record.method) + ",\"path\":" + jsonString(record.path) +
        ",\"query\":" + jsonString(record.query) + ",\"accept\":" + jsonString(record.accept);
    if (record.hasPart) {
        text += ",\"part\":" + jsonString(record.part) +
                ",\"filename\":" + jsonString(record.filename) +
                ",\"contentType\":" + jsonString(record.contentType) +
                ",\"size\":" + std::to_string(record.size) +
                ",\"saved\":" + jsonString(record.saved);
    }
    return text + "}";
}
