#include "storage/IntegrityCheck.h"

#include "storage/SqliteStatement.h"

#include <QStringList>

#include <sqlite3.h>

namespace IntegrityCheck {

int Run(sqlite3* db, QString* findings)
{
    // A few lines name the damage well enough; a badly damaged file gives thousands.
    constexpr int kLinesKept = 5;
    SqliteStatement check(db, "PRAGMA quick_check(5)");
    if (!check) {
        *findings = QString::fromUtf8(sqlite3_errmsg(db));
        return sqlite3_extended_errcode(db);
    }
    QStringList lines;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(check.get())) == SQLITE_ROW && lines.size() < kLinesKept) {
        const std::string_view line = ColumnText(check.get(), 0);
        lines << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    }
    int code = SQLITE_CORRUPT;
    if (status != SQLITE_ROW && status != SQLITE_DONE) {
        // Read where it failed: the next call would clear it.
        code = sqlite3_extended_errcode(db);
        lines << QString::fromUtf8(sqlite3_errmsg(db));
    } else if (lines == QStringList{QStringLiteral("ok")}) {
        return SQLITE_OK;
    }
    *findings = lines.join(QStringLiteral("; "));
    return code;
}

QString NoSchemaFindings(qint64 fileBytes)
{
    return QStringLiteral("%1: no table in a file of %2 bytes")
        .arg(QString::fromUtf8(sqlite3_errstr(SQLITE_CORRUPT)))
        .arg(fileBytes);
}

} // namespace IntegrityCheck
