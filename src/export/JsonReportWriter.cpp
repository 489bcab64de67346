#include "export/JsonReportWriter.h"

#include "export/Cp1251.h"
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

enum class Kind { Integer, Text };

struct Member {
    const char* column;
    const char* key;
    Kind kind;
};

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

void appendInteger(std::string& out, sqlite3_stmt* statement, int column)
{
    // NULL reads as 0, which is what the document wants for it.
    char digits[24];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(statement, column)).ptr;
    out.append(digits, end);
}

void appendText(std::string& out, sqlite3_stmt* statement, int column)
{
    const auto* text = sqlite3_column_text(statement, column); // NULL gives nullptr: ""
    const int size = sqlite3_column_bytes(statement, column);
    // Printable ASCII without a quote or a backslash is the same in UTF-8, in Windows-1251
    // and after escaping, so the common case skips the QString round trip.
    const bool plain = std::all_of(text, text + size, [](unsigned char byte) {
        return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
    });
    if (plain) {
        out += '"';
        if (size > 0) {
            out.append(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
        }
        out += '"';
        return;
    }
    const QString decoded = QString::fromUtf8(reinterpret_cast<const char*>(text), size);
    Cp1251::append(out, JsonText::quoted(decoded));
}

class Export {
public:
    Export(Connection& connection, const QString& fileName, Progress& progress, int chunkRows)
        : m_database(connection.lease()), m_fileName(fileName), m_progress(progress),
          m_chunkRows(std::max(1, chunkRows)), m_file(fileName)
    {
    }

    ~Export()
    {
        if (m_statement) {
            sqlite3_finalize(m_statement);
        }
    }

    JsonExportResult run(const Layout& layout)
    {
        m_rows = rowCount(layout.table);
        m_progress.BeginProgress(m_rows, kCaption);
        JsonExportResult result;
        result.error = write(layout);
        result.cancelled = m_cancelled;
        if (!result.ok() || result.cancelled) {
            // Drops the temporary file; a file of the chosen name is not touched.
            m_file.cancelWriting();
        }
        m_progress.EndProgress();
        return result;
    }

private:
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
        std::vector<std::string> prefixes;
        for (const Member& member : layout.members) {
            sql += (prefixes.empty() ? "" : ", ") + std::string(member.column);
            prefixes.push_back(std::string("      \"") + member.key + "\": ");
        }
        sql += std::string(" FROM ") + layout.table + " ORDER BY id";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_statement, nullptr) != SQLITE_OK) {
            return saveError(m_fileName, m_database.describeError());
        }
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
        const size_t room =
            static_cast<size_t>(std::min(m_chunkRows, std::max(m_rows, 1))) * kRowBytes;
        buffer.reserve(room + kRowBytes);
        buffer.append("{\r\n  \"").append(layout.array).append("\": [\r\n");
        const int last = static_cast<int>(layout.members.size()) - 1;
        qint64 rows = 0;
        int inChunk = 0;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(m_statement)) == SQLITE_ROW) {
            // The comma of the previous object goes out only once another one follows.
            buffer += rows == 0 ? "    {\r\n" : ",\r\n    {\r\n";
            int column = 0;
            for (const Member& member : layout.members) {
                buffer += prefixes[column];
                if (member.kind == Kind::Integer) {
                    appendInteger(buffer, m_statement, column);
                } else {
                    appendText(buffer, m_statement, column);
                }
                buffer += column == last ? "\r\n" : ",\r\n";
                ++column;
            }
            buffer += "    }";
            ++rows;
            m_progress.StepProgress();
            if (m_progress.Cancelled()) {
                m_cancelled = true;
                return QString();
            }
            if (++inChunk == m_chunkRows || buffer.size() >= room) {
                if (!flush(buffer)) {
                    return fileError(m_fileName, writeFailure());
                }
                inChunk = 0;
            }
        }
        if (step != SQLITE_DONE) {
            return saveError(m_fileName, m_database.describeError());
        }
        buffer += rows == 0 ? "  ]\r\n}\r\n" : "\r\n  ]\r\n}\r\n";
        if (!flush(buffer) || !m_file.commit()) {
            return fileError(m_fileName, writeFailure());
        }
        return QString();
    }

    bool flush(std::string& buffer)
    {
        const auto size = static_cast<qint64>(buffer.size());
        errno = 0;
        const bool written = m_file.write(buffer.data(), size) == size;
        // A write cut short leaves Qt without a reason; the system's is still in errno.
        if (!written && errno != 0) {
            m_writeFailure = QString::fromLocal8Bit(std::strerror(errno));
        }
        buffer.clear(); // keeps its capacity for the next chunk
        return written;
    }

    QString writeFailure() const
    {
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

const Layout kRegs = {"reportTable",
                      "reportTable",
                      {{"regId", "id", Kind::Integer},
                       {"datetime", "datetime", Kind::Text},
                       {"scalesCode", "scalesCode", Kind::Text},
                       {"operatorCode", "operatorCode", Kind::Text},
                       {"packCode", "packCode", Kind::Text},
                       {"weightGr", "weightGr", Kind::Integer},
                       {"minGr", "minGr", Kind::Integer},
                       {"maxGr", "maxGr", Kind::Integer},
                       {"tareGr", "tareGr", Kind::Integer}}};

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

JsonExportResult WriteRegsJson(Connection& connection, const QString& fileName, Progress& progress,
                               int chunkRows)
{
    return Export(connection, fileName, progress, chunkRows).run(kRegs);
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
