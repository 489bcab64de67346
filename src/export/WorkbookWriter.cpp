/*
 * Exports SQLite report tables to xlsx worksheets: the registrations list with its own typed
 * columns, and two summary reports that share one routine. Each export counts the rows, prepares
 * its query, opens a SheetWriter, writes the heading rows and then one worksheet row per result
 * row, stepping the progress bar and checking for a stop after each. SheetProgress and
 * CNumericScope are declared before the Statement and the writer, so they are destroyed after them
 * and EndProgress runs last. The WorkbookLimits helpers cut over-long cell texts and refuse lists
 * with more rows than a sheet holds.
 */
#include "export/WorkbookWriter.h"

#include "export/SheetWriter.h"
#include "storage/Connection.h"
#include "storage/Progress.h"

#include <QDate>
#include <QLocale>

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <charconv>
#include <string>
#include <vector>

namespace {

// One prepared statement, finalized on every way out.
class Statement {
public:
    // The lease is held for the statement's lifetime. m_error is filled when there is no database
    // or preparing fails, and in both cases m_statement stays null.
    Statement(Connection& connection, const char* sql) : m_database(connection.lease())
    {
        if (!m_database) {
            m_error = QStringLiteral("база данных не открыта");
        } else if (sqlite3_prepare_v2(m_database.get(), sql, -1, &m_statement, nullptr) !=
                   SQLITE_OK) {
            m_error = m_database.describeError();
        }
    }
    // sqlite3_finalize is a no-op on a null statement, so a failed prepare needs no special case
    // here.
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Judged by the statement alone; error() has text only when this is false.
    bool ok() const { return m_statement != nullptr; }
    QString error() const { return m_error; }
    sqlite3_stmt* get() const { return m_statement; }
    // The database's last fault, after a step failed.
    QString stepError() const { return m_database.describeError(); }

private:
    Connection::Lease m_database;
    sqlite3_stmt* m_statement = nullptr;
    QString m_error;
};

// A NULL column gives an empty string rather than a null pointer, so callers can pass the result
// straight to writeText; sqlite3_column_bytes reports 0 for it.
const char* textOf(sqlite3_stmt* statement, int column)
{
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// The length of the text textOf() gave for the column.
std::size_t bytesOf(sqlite3_stmt* statement, int column)
{
    return static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
}

// Returns -1 as soon as any character is not a digit, so callers need only one range check. For
// example, "2024" at position 0 with count 4 gives 2024.
int digitsAt(const char* text, int position, int count)
{
    int value = 0;
    for (int i = position; i < position + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "yyyy-mm-dd hh:mm:ss" (and nothing more) as a calendar date and time the worksheet can hold.
bool parseDateTime(const char* text, int length, lxw_datetime* value)
{
    // The length check comes first so that every index up to 18 exists. For example, "2024-03-05
    // 07:08:09" gives 2024, 3, 5, 7, 8 and 9.
    if (length != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':') {
        return false;
    }
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    // Worksheet dates start in 1900.
    if (year < 1900 || month < 0 || day < 0 || !QDate::isValid(year, month, day) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return false;
    }
    *value = lxw_datetime{year, month, day, hour, minute, static_cast<double>(second)};
    return true;
}

// Eleven columns in the order of the SELECT in WriteRegsWorkbook. Indices 7 to 10 are the kilogram
// columns, which the row loop fills by index.
const std::vector<ColumnLayout> kRegsColumns = {
    {"Номер регистрации", 18, CellKind::Text},   {"Дата/время", 20, CellKind::DateTime},
    {"Код весов", 18, CellKind::Text},           {"Код оператора", 18, CellKind::Text},
    {"ФИО оператора", 25, CellKind::Text},       {"Код товара", 18, CellKind::Text},
    {"Наименование товара", 25, CellKind::Text}, {"Вес, кг", 15, CellKind::Kilograms},
    {"Мин. вес, кг", 15, CellKind::Kilograms},   {"Макс. вес, кг", 15, CellKind::Kilograms},
    {"Вес тары, кг", 15, CellKind::Kilograms},
};

QString readFailure(const QString& fileName, const QString& reason)
{
    return WorkbookFailureText(fileName,
                               QStringLiteral("ошибка чтения базы данных: %1").arg(reason));
}

// A summary report table: code, name, then the five figures of the row.
WorkbookResult writeSummaryWorkbook(Connection& connection, const QString& fileName,
                                    const WorkbookHeading& heading, Progress& progress,
                                    const char* table, const char* codeColumn,
                                    const char* nameColumn, const char* codeTitle,
                                    const char* nameTitle)
{
    // The column index is used both for the worksheet cell and for the result column, so this
    // order must match the SELECT below. The quantity is written as text.
    const std::vector<ColumnLayout> columns = {
        {codeTitle, 18, CellKind::Text},
        {nameTitle, 25, CellKind::Text},
        {"Общий вес нетто, кг", 18, CellKind::Kilograms},
        {"Количество, шт.", 18, CellKind::Text},
        {"Средний вес ед., кг", 18, CellKind::Kilograms},
        {"% недовеса", 18, CellKind::Number},
        {"% перевеса", 18, CellKind::Number},
    };
    // Table and column names are spliced into the SQL; in this file they come only from the
    // literals passed by the two public wrappers.
    const QByteArray sql =
        QStringLiteral("SELECT %1, %2, sumWeight, quantity, averageWeight, "
                       "percentDownweight, percentUpweight FROM %3 ORDER BY id")
            .arg(QLatin1String(codeColumn), QLatin1String(nameColumn), QLatin1String(table))
            .toUtf8();
    const QString countSql =
        QStringLiteral("SELECT COUNT(*) AS cnt FROM %1").arg(QLatin1String(table));

    SheetProgress scope(progress);
    const CNumericScope numeric;
    QString error;
    // A negative count means failure, with the reason left in error.
    const qint64 rows = connection.count(countSql, &error);
    if (rows < 0) {
        return WorkbookResult::failure(readFailure(fileName, error));
    }
    Statement statement(connection, sql.constData());
    if (!statement.ok()) {
        return WorkbookResult::failure(readFailure(fileName, statement.error()));
    }
    SheetWriter writer(fileName, columns);
    if (QString opened = writer.open(); !opened.isEmpty()) {
        return WorkbookResult::failure(opened);
    }
    writer.writeHeading(heading.title, heading.chooserLine);

    // The row count is narrowed to int for the bar.
    scope.begin(static_cast<int>(rows));
    const QLocale locale;
    int stepResult;
    while ((stepResult = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const lxw_row_t row = writer.row();
        for (lxw_col_t column = 0; column < lxw_col_t(columns.size()); ++column) {
            const char* text = textOf(statement.get(), column);
            if (columns[column].kind == CellKind::Text) {
                writer.writeText(row, column, text, bytesOf(statement.get(), column), nullptr);
                continue;
            }
            bool ok = false;
            // Number columns arrive as text and are parsed with the default QLocale; any text that
            // does not parse is written as 0 instead of failing the row.
            double value = locale.toDouble(QString::fromUtf8(text), &ok);
            if (!ok) {
                value = 0;
            }
            writer.writeNumber(row, column, value, writer.formatOf(columns[column].kind));
        }
        writer.nextRow();
        scope.step();
        // The stop is checked only after a whole row is written. writer.cancel() makes finish()
        // skip the end row and the compression and report the job as cancelled.
        if (scope.cancelled()) {
            writer.cancel();
            break;
        }
    }
    // A stop breaks out while stepResult is still SQLITE_ROW, so only an uncancelled loop ending
    // on anything but SQLITE_DONE counts as a read error.
    if (!writer.cancelled() && stepResult != SQLITE_DONE) {
        return WorkbookResult::failure(readFailure(fileName, statement.stepError()));
    }
    return writer.finish(scope);
}

} // namespace

namespace WorkbookLimits {

// Counts UTF-16 code units, as a cell's character limit does. Any lead byte below 0xC2 (ASCII, or
// a stray or invalid byte) counts as one byte, 0xC2 to 0xDF as two, 0xE0 to 0xEF as three, and
// 0xF0 and above as four, which makes two units. The cut always falls on a character boundary. For
// example, with the limit at L, a text of L-1 ASCII bytes followed by a four-byte character stops
// at position L-1. qMin keeps a final truncated sequence from reporting more bytes than exist.
std::size_t CellTextBytes(const char* text, std::size_t bytes)
{
    // Every character takes at least one byte, so a short text always fits.
    if (bytes <= static_cast<std::size_t>(kCellCharacters)) {
        return bytes;
    }
    std::size_t units = 0;
    std::size_t position = 0;
    while (position < bytes) {
        const auto lead = static_cast<unsigned char>(text[position]);
        const std::size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t characterUnits = length == 4 ? 2 : 1; // beyond U+FFFF: a pair
        if (units + characterUnits > static_cast<std::size_t>(kCellCharacters)) {
            break;
        }
        units += characterUnits;
        position += length;
    }
    return qMin(position, bytes);
}

QString RegsRowLimitError(qint64 rows)
{
    // An empty text means the list fits.
    if (rows <= kMaxRegsRows) {
        return QString();
    }
    return QStringLiteral("Список регистраций слишком длинный для Excel: в лист помещается не "
                          "более %1 регистраций, а в списке их %2. Сохраните регистрации в файл "
                          "JSON или выберите более короткий период.")
        .arg(kMaxRegsRows)
        .arg(rows);
}

} // namespace WorkbookLimits

WorkbookResult WriteRegsWorkbook(Connection& connection, const QString& fileName,
                                 const WorkbookHeading& heading, Progress& progress)
{
    QString error;
    // The count and the refusal come before any file is opened, so a list that is too long leaves
    // no temporary file behind.
    const qint64 rows =
        connection.count(QStringLiteral("SELECT COUNT(*) AS cnt FROM reportTable"), &error);
    if (rows < 0) {
        return WorkbookResult::failure(readFailure(fileName, error));
    }
    if (QString refusal = WorkbookLimits::RegsRowLimitError(rows); !refusal.isEmpty()) {
        return WorkbookResult::failure(refusal);
    }

    SheetProgress scope(progress);
    const CNumericScope numeric;
    Statement statement(connection,
                        "SELECT regId, datetime, scalesCode, operatorCode, operatorName, packCode, "
                        "packName, weightGr, minGr, maxGr, tareGr FROM reportTable ORDER BY id");
    if (!statement.ok()) {
        return WorkbookResult::failure(readFailure(fileName, statement.error()));
    }
    SheetWriter writer(fileName, kRegsColumns);
    if (QString opened = writer.open(); !opened.isEmpty()) {
        return WorkbookResult::failure(opened);
    }
    // No chooser line: the layout's rows are counted in the row limit.
    writer.writeHeading(heading.title, QString());

    scope.begin(static_cast<int>(rows));
    // The sheet and format pointers are fetched once for the loop; the formats stay valid for as
    // long as the writer lives.
    lxw_worksheet* sheet = writer.sheet();
    lxw_format* dateTimeFormat = writer.formatOf(CellKind::DateTime);
    lxw_format* kilogramsFormat = writer.formatOf(CellKind::Kilograms);
    sqlite3_stmt* query = statement.get();
    // An int64 needs at most 20 characters; the last byte is kept back for the terminating NUL.
    char digits[24];
    int stepResult;
    while ((stepResult = sqlite3_step(query)) == SQLITE_ROW) {
        const lxw_row_t row = writer.row();
        // A missing number reads as 0, so the first column is never empty.
        const auto converted =
            std::to_chars(digits, digits + sizeof(digits) - 1, sqlite3_column_int64(query, 0));
        *converted.ptr = '\0';
        // The registration number is written as text, straight to the library, since it can never
        // reach the cut limit.
        writer.note(worksheet_write_string(sheet, row, 0, digits, nullptr));

        const char* dateTime = textOf(query, 1);
        lxw_datetime parsed;
        // A value that is not exactly "yyyy-mm-dd hh:mm:ss" with a valid date is written as its
        // raw text, but still in the date format.
        if (parseDateTime(dateTime, sqlite3_column_bytes(query, 1), &parsed)) {
            writer.note(worksheet_write_datetime(sheet, row, 1, &parsed, dateTimeFormat));
        } else {
            writer.writeText(row, 1, dateTime, bytesOf(query, 1), dateTimeFormat);
        }
        // Columns 2 to 6 are plain text, cut if too long.
        for (lxw_col_t column = 2; column <= 6; ++column) {
            writer.writeText(row, column, textOf(query, column), bytesOf(query, column), nullptr);
        }
        // Division keeps whole grams exact to the last printed digit (1234 g -> 1.234).
        for (lxw_col_t column = 7; column <= 10; ++column) {
            // A NULL weight reads as 0 and is written as 0.000.
            const double kilograms =
                static_cast<double>(sqlite3_column_int64(query, column)) / 1000.0;
            writer.writeNumber(row, column, kilograms, kilogramsFormat);
        }
        writer.nextRow();
        scope.step();
        if (scope.cancelled()) {
            writer.cancel();
            break;
        }
    }
    if (!writer.cancelled() && stepResult != SQLITE_DONE) {
        return WorkbookResult::failure(readFailure(fileName, statement.stepError()));
    }
    return writer.finish(scope);
}

// Passes its table and the key column names and titles to the shared summary routine.
WorkbookResult WriteGoodsReportWorkbook(Connection& connection, const QString& fileName,
                                        const WorkbookHeading& heading, Progress& progress)
{
    return writeSummaryWorkbook(connection, fileName, heading, progress, "reportGoods",
                                "operatorCode", "operatorName", "Код оператора", "ФИО оператора");
}

// The same routine run for its own table, key columns and titles.
WorkbookResult WriteOperatorReportWorkbook(Connection& connection, const QString& fileName,
                                           const WorkbookHeading& heading, Progress& progress)
{
    return writeSummaryWorkbook(connection, fileName, heading, progress, "reportOperators",
                                "packCode", "packName", "Код товара", "Наименование товара");
}
