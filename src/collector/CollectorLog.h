#pragma once

#include <QString>

// The collector's log: lines on the standard error, each with the local time, which the
// service's journal keeps (journalctl --user -u kvarnel-collector).
namespace CollectorLog {

void write(const QString& line);

} // namespace CollectorLog
