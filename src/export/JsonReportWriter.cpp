/*
 * Streams SQLite rows or archived registrations into a JSON document encoded in Windows-1251,
 * written through a QSaveFile. A Layout names the source table, the array key, and each member's
 * column, key and kind. Export prepares the member prefixes once, then writeDocument pulls one row
 * at a time from a `next` callback into a string buffer. The buffer is flushed to the file every
 * chunkRows rows, or sooner once it passes its reserved size. A callback signals the end by
 * returning false and may leave a fault behind. finish drops the temporary file on a fault or a
 * stop, and always ends the progress.
 */
#include "export/JsonReportWriter.h"

#include "export/Cp1251.h"
#include "registrations/RawRegistration.h"
#include "reports/RegistrationPages.h"
#include "storage/Connection.h"
#include "storage/FileErrors.h"
#include "storage/Progress.h"
#include "text/JsonText.h"

#include <QSaveFile>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Integer members are written as bare digits. Text members go out as quoted strings encoded in
// Windows-1251.
enum class Kind { Integer, Text };

struct Member {
    const char* column;
    const char* key;
    Kind kind;
    // The registration's field the member is written from, for the registrations' layout.
    RawRegistration::Field field = RawRegistration::NoField;
};

// `table` is the table queried and counted. `array` is the key of the document's single array, and
// `members` sets both the order of the SELECT columns and the order of the keys.
struct Layout {
    const char* table;
    const char* array;
    std::vector<Member> members;
};

// Bytes set aside per row of a chunk; a registration takes about 250.
constexpr size_t kRowBytes = 320;

const QString kCaption = QStringLiteral("Сохранение данных в JSON-формате...");

QString saveError(const QString& fileName, const QString& reason)
{
    return QStringLiteral("Не удалось сохранить файл \"%1\": %2").arg(fileName, reason);
}

// A file that could not be written: the cause in the user's words, the system's text after.
const QString kSaveFailure = QStringLiteral("Не удалось сохранить файл");

QString fileError(const QString& fileName, const QString& systemText)
{
    return FileErrors::describeSave(kSaveFailure, fileName, systemText);
}

// 24 bytes hold any qint64: 19 digits and a minus sign at most. to_chars writes no terminator, so
// only the digits up to `end` are appended.
void appendInteger(std::string& out, qint64 value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void appendText(std::string& out, std::string_view text)
{
    // Printable ASCII without a quote or a backslash is the same in UTF-8, in Windows-1251
    // and after escaping, so the common case skips the QString round trip.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
    });
    // A value such as AB-12 is copied between quotes as it is. Any byte of 0x80 or above, any
    // control byte, a quote or a backslash sends the whole text through decoding.
    if (plain) {
        out += '"';
        out.append(text);
        out += '"';
        return;
    }
    // The text is decoded as UTF-8, quoted by JsonText, then encoded by Cp1251::append. A
    // character outside the code page therefore becomes '?'.
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    Cp1251::append(out, JsonText::quoted(decoded));
}

// Appends the row's next member to `out`, its key and value; the members of a layout in turn.
using MemberValue = std::function<void(std::string& out, int member)>;

class Export {
public:
    // Leases the database for the lifetime of the export and binds the save file to the target
    // name. chunkRows is clamped to at least 1, so the chunk counter in writeDocument can reach it
    // and the buffer's reserved room is never zero.
    Export(Connection& connection, const QString& fileName, Progress& progress, int chunkRows)
        : m_database(connection.lease()), m_fileName(fileName), m_progress(progress),
          m_chunkRows(std::max(1, chunkRows)), m_file(fileName)
    {
    }

    // Finalizes the statement that write() prepared, including when writing stopped midway.
    ~Export()
    {
        if (m_statement) {
            sqlite3_finalize(m_statement);
        }
    }

    // The total is counted before the rows are read, so the progress knows its length in advance.
    // finish then turns the outcome of write into the result.
    JsonExportResult run(const Layout& layout)
    {
        m_rows = rowCount(layout.table);
        m_progress.BeginProgress(m_rows, kCaption);
        return finish(write(layout));
    }

private:
    // Returns 0 when there is no database, when the query fails, or when the table is empty, so
    // the progress simply starts at zero. Counts above INT_MAX are capped, because the progress
    // takes an int.
    int rowCount(const char* table) const
    {
        sqlite3* db = m_database.get();
        sqlite3_stmt* statement = nullptr;
        const std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
        qint64 rows = 0;
        if (db && sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            rows = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        return static_cast<int>(std::min<qint64>(rows, INT_MAX));
    }

    QString write(const Layout& layout)
    {
        sqlite3* db = m_database.get();
        if (!db) {
            return saveError(m_fileName, QStringLiteral("нет соединения с базой данных."));
        }
        std::string sql = "SELECT ";
        const std::vector<std::string> prefixes = prefixesOf(layout);
        for (const Member& member : layout.members) {
            // The columns are selected in member order, so the member index passed to the value
            // callback is also the statement's column index.
            sql += (&member == &layout.members.front() ? "" : ", ") + std::string(member.column);
        }
        sql += std::string(" FROM ") + layout.table + " ORDER BY id";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_statement, nullptr) != SQLITE_OK) {
            return saveError(m_fileName, m_database.describeError());
        }
        QString fault;
        // Reads the next row. The members are appended straight into the document buffer, in
        // column order.
        const auto next = [&](std::string& out) {
            const int step = sqlite3_step(m_statement);
            if (step == SQLITE_ROW) {
                appendMembers(out, layout, prefixes, [&](std::string& to, int column) {
                    if (layout.members[static_cast<std::size_t>(column)].kind == Kind::Integer) {
                        // NULL reads as 0, which is what the document wants for it.
                        appendInteger(to, sqlite3_column_int64(m_statement, column));
                    } else {
                        // sqlite3_column_text is called before sqlite3_column_bytes, so the byte
                        // count describes the text as it has just been converted.
                        const auto* text = reinterpret_cast<const char*>(
                            sqlite3_column_text(m_statement, column)); // NULL gives ""
                        appendText(
                            to, std::string_view(text != nullptr ? text : "",
                                                 static_cast<std::size_t>(
                                                     sqlite3_column_bytes(m_statement, column))));
                    }
                });
                return true;
            }
            // SQLITE_DONE ends the rows cleanly. Any other step result also ends them, but first
            // records the database's error as the fault, which writeDocument then returns.
            if (step != SQLITE_DONE) {
                fault = saveError(m_fileName, m_database.describeError());
            }
            return false;
        };
        return writeDocument(layout.array, next, &fault);
    }

public:
    // The registrations of `pages`, as kRegs writes reportTable's.
    JsonExportResult runPages(RegistrationPages& pages, const Layout& layout)
    {
        // The row total comes from the pages. It bounds the reads below as well as setting the
        // length of the progress.
        m_rows = static_cast<int>(std::min<qint64>(pages.rows(), INT_MAX));
        m_progress.BeginProgress(m_rows, kCaption);
        std::vector<std::string> prefixes = prefixesOf(layout);
        // A chunk of rows read at once, each row's members already written out.
        std::vector<std::string> chunk;
        std::size_t taken = 0;
        qint64 read = 0;
        QString fault;
        const auto next = [&](std::string& out) {
            if (taken == chunk.size()) {
                chunk.clear();
                taken = 0;
                // A new chunk is read only after the previous one is used up. Example: with 250000
                // rows and chunkRows 100000, the reads cover 100000, 100000 and 50000 rows. The
                // next count is 0, which ends the document without a fault.
                const int count = static_cast<int>(std::min<qint64>(m_chunkRows, m_rows - read));
                QString error;
                if (count <= 0 || !pages.read(
                                      read, count,
                                      [&](const RawRegistration& registration) {
                                          chunk.emplace_back();
                                          appendMembers(chunk.back(), layout, prefixes,
                                                        regsMember(layout, registration));
                                      },
                                      &error)) {
                    // A count of 0 is the normal end. Only a failed read with rows still due
                    // leaves a fault.
                    if (count > 0) {
                        fault = saveError(m_fileName, error);
                    }
                    return false;
                }
                read += count;
                // A read that succeeds but yields no registrations also ends the rows, so the loop
                // cannot spin on an empty chunk.
                if (chunk.empty()) {
                    return false;
                }
            }
            out += chunk[taken++];
            return true;
        };
        return finish(writeDocument(layout.array, next, &fault));
    }

private:
    // The prefixes are built once per export: six spaces, the quoted key, a colon and a space.
    // Rows then only append the values.
    static std::vector<std::string> prefixesOf(const Layout& layout)
    {
        std::vector<std::string> prefixes;
        for (const Member& member : layout.members) {
            prefixes.push_back(std::string("      \"") + member.key + "\": ");
        }
        return prefixes;
    }

    static void appendMembers(std::string& out, const Layout& layout,
                              const std::vector<std::string>& prefixes, const MemberValue& value)
    {
        // Every member but the last ends with ",\r\n". The last one ends with "\r\n" alone, so the
        // object carries no trailing comma.
        const int last = static_cast<int>(layout.members.size()) - 1;
        for (int column = 0; column <= last; ++column) {
            out += prefixes[static_cast<std::size_t>(column)];
            value(out, column);
            out += column == last ? "\r\n" : ",\r\n";
        }
    }

    // The members of the registrations' layout from a registration, as an import writes
    // them into reportTable.
    static MemberValue regsMember(const Layout& layout, const RawRegistration& registration)
    {
        // The lambda holds references to the layout and the registration. It is used only inside
        // the read callback, while the registration is still alive. Fields numbered below
        // NumberFields are written as integers, and all others as text.
        return [&layout, &registration](std::string& out, int member) {
            const RawRegistration::Field field =
                layout.members[static_cast<std::size_t>(member)].field;
            if (field < RawRegistration::NumberFields) {
                appendInteger(out, registration.number(field));
            } else {
                appendText(out, registration.text(field));
            }
        };
    }

    JsonExportResult finish(const QString& error)
    {
        JsonExportResult result;
        result.error = error;
        result.cancelled = m_cancelled;
        // A stop leaves the error empty, but it still discards the file, so a partial document
        // never replaces the target.
        if (!result.ok() || result.cancelled) {
            // Drops the temporary file; a file of the chosen name is not touched.
            m_file.cancelWriting();
        }
        m_progress.EndProgress();
        return result;
    }

    // The document around the rows `next` appends, until it says there are no more (with a
    // fault, when it sets one).
    QString writeDocument(const char* array, const std::function<bool(std::string&)>& next,
                          const QString* fault)
    {
        // A write-protected file is kept, as every format keeps it.
        if (QString refused = FileErrors::refusal(kSaveFailure, m_fileName); !refused.isEmpty()) {
            return refused;
        }
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            return fileError(m_fileName, writeFailure());
        }

        // Room for a whole chunk of typical rows up front: growing the buffer by doubling
        // would hold the old and the new copy at once. Longer rows flush it early instead.
        std::string buffer;
        // Room for min(chunkRows, rows) typical rows. Example: with 250 rows and chunkRows 100000,
        // room is 250 × 320 = 80000 bytes, and one extra row's worth is reserved on top.
        const size_t room =
            static_cast<size_t>(std::min(m_chunkRows, std::max(m_rows, 1))) * kRowBytes;
        buffer.reserve(room + kRowBytes);
        buffer.append("{\r\n  \"").append(array).append("\": [\r\n");
        qint64 rows = 0;
        int inChunk = 0;
        for (;;) {
            // The comma of the previous object goes out only once another one follows.
            const std::size_t before = buffer.size();
            // The opening of the object is appended before asking for a row, so the row writes
            // straight after it. If there is no row, the buffer is cut back to `before`, which
            // also takes back the comma.
            buffer += rows == 0 ? "    {\r\n" : ",\r\n    {\r\n";
            if (!next(buffer)) {
                buffer.resize(before);
                break;
            }
            buffer += "    }";
            ++rows;
            m_progress.StepProgress();
            // A stop returns at once and writes nothing more. finish then discards the temporary
            // file because m_cancelled is set.
            if (m_progress.Cancelled()) {
                m_cancelled = true;
                return QString();
            }
            // A flush comes after chunkRows rows, or earlier when long rows have filled the
            // reserved room.
            if (++inChunk == m_chunkRows || buffer.size() >= room) {
                if (!flush(buffer)) {
                    return fileError(m_fileName, writeFailure());
                }
                inChunk = 0;
            }
        }
        // `fault` points to the same string the `next` callback fills. It is checked only after
        // the loop, so a database or read fault found while fetching a row is reported instead of
        // closing the document.
        if (!fault->isEmpty()) {
            return *fault;
        }
        // With no rows, the document is `{`, the array key with `[`, then `]` and `}`, each on its
        // own line. Otherwise a line break first closes the last object's line.
        buffer += rows == 0 ? "  ]\r\n}\r\n" : "\r\n  ]\r\n}\r\n";
        if (!flush(buffer) || !m_file.commit()) {
            return fileError(m_fileName, writeFailure());
        }
        return QString();
    }

    bool flush(std::string& buffer)
    {
        const auto size = static_cast<qint64>(buffer.size());
        // errno is cleared first, so a value left over from an earlier call is never taken as the
        // reason for this write.
        errno = 0;
        const bool written = m_file.write(buffer.data(), size) == size;
        // A write cut short leaves Qt without a reason; the system's is still in errno.
        if (!written && errno != 0) {
            m_writeFailure = QString::fromLocal8Bit(std::strerror(errno));
        }
        // The buffer is cleared whether or not the write succeeded. On failure the caller stops at
        // once, so the lost bytes are never needed.
        buffer.clear(); // keeps its capacity for the next chunk
        return written;
    }

    QString writeFailure() const
    {
        // The system's reason is preferred whenever a short write recorded one. Otherwise the
        // file's own error text is used.
        return m_writeFailure.isEmpty() ? m_file.errorString() : m_writeFailure;
    }

    Connection::Lease m_database;
    QString m_fileName;
    Progress& m_progress;
    int m_chunkRows;
    int m_rows = 0;
    QSaveFile m_file;
    QString m_writeFailure; // the system's reason for a write cut short
    bool m_cancelled = false;
    sqlite3_stmt* m_statement = nullptr;
};

// The registrations' column regId is written under the key "id". The `field` entries let runPages
// fill the same keys from archived registrations.
const Layout kRegs = {"reportTable",
                      "reportTable",
                      {{"regId", "id", Kind::Integer, RawRegistration::RegId},
                       {"datetime", "datetime", Kind::Text, RawRegistration::Date},
                       {"scalesCode", "scalesCode", Kind::Text, RawRegistration::ScalesCode},
                       {"operatorCode", "operatorCode", Kind::Text, RawRegistration::OperatorCode},
                       {"packCode", "packCode", Kind::Text, RawRegistration::PackCode},
                       {"weightGr", "weightGr", Kind::Integer, RawRegistration::WeightGr},
                       {"minGr", "minGr", Kind::Integer, RawRegistration::MinGr},
                       {"maxGr", "maxGr", Kind::Integer, RawRegistration::MaxGr},
                       {"tareGr", "tareGr", Kind::Integer, RawRegistration::TareGr}}};

const Layout kGoods = {"reportGoods",
                       "packTable",
                       {{"operatorCode", "operatorCode", Kind::Text},
                        {"operatorName", "operatorName", Kind::Text},
                        {"sumWeight", "sumWeight", Kind::Text},
                        {"quantity", "quantity", Kind::Text},
                        {"averageWeight", "averageWeight", Kind::Text},
                        {"percentDownweight", "percentDownweight", Kind::Text},
                        {"percentUpweight", "percentUpweight", Kind::Text}}};

const Layout kOperators = {"reportOperators",
                           "operatorTable",
                           {{"packCode", "packCode", Kind::Text},
                            {"packName", "packName", Kind::Text},
                            {"sumWeight", "sumWeight", Kind::Text},
                            {"quantity", "quantity", Kind::Text},
                            {"averageWeight", "averageWeight", Kind::Text},
                            {"percentDownweight", "percentDownweight", Kind::Text},
                            {"percentUpweight", "percentUpweight", Kind::Text}}};

} // namespace

// Each writer builds a temporary Export that lives only for the call. The lease on the database
// and the save file end with it.
JsonExportResult WriteRegsJson(Connection& connection, const QString& fileName, Progress& progress,
                               int chunkRows)
{
    return Export(connection, fileName, progress, chunkRows).run(kRegs);
}

JsonExportResult WriteRegsJson(Connection& connection, RegistrationPages& pages,
                               const QString& fileName, Progress& progress, int chunkRows)
{
    return Export(connection, fileName, progress, chunkRows).runPages(pages, kRegs);
}

JsonExportResult WriteGoodsReportJson(Connection& connection, const QString& fileName,
                                      Progress& progress, int chunkRows)
{
    return Export(connection, fileName, progress, chunkRows).run(kGoods);
}

JsonExportResult WriteOperatorReportJson(Connection& connection, const QString& fileName,
                                         Progress& progress, int chunkRows)
{
    return Export(connection, fileName, progress, chunkRows).run(kOperators);
}
