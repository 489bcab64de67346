/*
 * Maps each row of the list onto blocks of one unit's day, built once from the day summaries in
 * download order. Each block holds the number of rows before it, so read() can binary-search the
 * block that holds a page's first row and walk forward through the following blocks. Each block's
 * slice comes from the server when one was given, or else from the archive file, which is opened
 * read-only on the first read that needs it.
 */
#include "archive/ArchivePages.h"

#include "archive/ArchiveHandle.h"
#include "archive/ArchiveReports.h"
#include "archive/ServerArchive.h"

#include <algorithm>

ArchivePages::ArchivePages(const std::vector<DaySummary::Row>& rows, const ArchiveQuery& query,
                           const QString& path, std::unique_ptr<ServerArchive> server)
    : m_path(path), m_server(std::move(server))
{
    for (const DaySummary::Row* row : ArchiveReports::InDownloadOrder(rows, query)) {
        // Only goods rows count registrations. Consecutive rows of the same unit and day add to
        // one block.
        if (!row->goodsRow()) {
            continue;
        }
        if (m_blocks.empty() || m_blocks.back().unit != row->scalesCode ||
            m_blocks.back().day != row->day) {
            m_blocks.push_back({row->scalesCode, row->day, m_rows, 0});
        }
        m_blocks.back().count += row->figures.count();
        m_rows += row->figures.count();
    }
}

ArchivePages::~ArchivePages() = default;

bool ArchivePages::read(qint64 first, int count,
                        const std::function<void(const RawRegistration&)>& row, QString* error)
{
    // upper_bound finds the first block that starts after `first`, and the block before it holds
    // `first`. With blocks starting at 0, 40 and 90 and first = 55, this finds the block at 90,
    // steps back to the block at 40, and reads from offset 15. A negative `first` or no blocks
    // reads nothing.
    auto block = std::upper_bound(m_blocks.begin(), m_blocks.end(), first,
                                  [](qint64 at, const Block& block) { return at < block.first; });
    if (block == m_blocks.begin()) {
        return true;
    }
    --block;
    qint64 next = first;
    // Clamped to m_rows, so a page past the end reads nothing.
    const qint64 end = std::min(first + count, m_rows);
    for (; block != m_blocks.end() && next < end; ++block) {
        const qint64 offset = next - block->first;
        // Each block ends where the next begins, so after the first block `next` equals the next
        // block's `first`, and later blocks are read from offset 0.
        const int limit = static_cast<int>(std::min(block->count - offset, end - next));
        if (!readBlock(*block, offset, limit, row, error)) {
            return false;
        }
        next += limit;
    }
    return true;
}

bool ArchivePages::readBlock(const Block& block, qint64 offset, int limit,
                             const std::function<void(const RawRegistration&)>& row, QString* error)
{
    // The day index times the day's length gives the day's first millisecond, and the range is
    // half-open.
    const qint64 fromMs = block.day * DaySummary::kDayMs;
    const qint64 toMs = fromMs + DaySummary::kDayMs;
    if (m_server) {
        return m_server->readUnitDay(block.unit, fromMs, toMs, offset, limit, row, error);
    }
    if (!m_file) {
        // Read only: the list never writes the archive.
        m_file = std::make_unique<ArchiveHandle>(m_path, SQLITE_OPEN_READONLY);
    }
    if (!m_file->opened() ||
        !ReadUnitDayFromFile(m_file->get(), block.unit, fromMs, toMs, offset, limit, row)) {
        *error = m_file->fault();
        return false;
    }
    return true;
}
