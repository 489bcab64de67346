#pragma once

#include "archive/ArchiveLoad.h"
#include "archive/DaySummary.h"
#include "reports/RegistrationPages.h"

#include <memory>
#include <string>
#include <vector>

class ArchiveHandle;
class ServerArchive;

// The registrations of a period of the archive as the list shows them, a page at a time in
// the download's order (unit by unit, each unit's days in turn, each day in time order),
// without copying the period: the day summaries count each unit's day, so that any row is
// found in its unit's day and read from there. Rows added to the period's days after it was
// opened are not counted.
class ArchivePages : public RegistrationPages {
public:
    // The days the summaries `rows` count, of the query's units, read from the archive file at
    // `path` or, given a `server` already open, from the server.
    ArchivePages(const std::vector<DaySummary::Row>& rows, const ArchiveQuery& query,
                 const QString& path, std::unique_ptr<ServerArchive> server);
    ~ArchivePages() override;

    qint64 rows() const override { return m_rows; }
    bool read(qint64 first, int count, const std::function<void(const RawRegistration&)>& row,
              QString* error) override;

private:
    struct Block {
        std::string unit;
        qint64 day = 0;
        qint64 first = 0; // the list's row of its first registration
        qint64 count = 0;
    };

    bool readBlock(const Block& block, qint64 offset, int limit,
                   const std::function<void(const RawRegistration&)>& row, QString* error);

    std::vector<Block> m_blocks;
    qint64 m_rows = 0;
    QString m_path;
    std::unique_ptr<ArchiveHandle> m_file;
    std::unique_ptr<ServerArchive> m_server;
};
