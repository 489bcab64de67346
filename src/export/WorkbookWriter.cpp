#include "export/WorkbookWriter.h"

#include "storage/Connection.h"
#include "storage/Progress.h"
#include "storage/RunAside.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <sys/stat.h>

#include <charconv>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <string>
#include <vector>

namespace {

const QString kProgressCaption = QStringLiteral("Сохранение данных в Excel...");
const QString kCompressionCaption = QStringLiteral("Сжатие файла...");
// The worksheet's text shrinks about this many times in the file; the compression stage's bar
// follows the file's growth against that estimate.
constexpr qint64 kCompressionRatio = 9;

// libxlsxwriter prints numbers with snprintf, which follows LC_NUMERIC; the application sets
// the user's locale, and a decimal comma would break every number in the file. The C locale
// holds for this thread only while the workbook is written.
class CNumericScope {
public:
    CNumericScope() : m_locale(newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE)))
    {
        if (m_locale != locale_t(nullptr)) {
            m_previous = uselocale(m_locale);
        }
    }
    ~CNumericScope()
    {
        if (m_locale != locale_t(nullptr)) {
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

private:
    locale_t m_locale;
    locale_t m_previous = locale_t(nullptr);
};

// Pairs every LockPages(true) / BeginProgress with its closing call, whatever way the writer
// leaves.
class ProgressScope {
public:
    explicit ProgressScope(Progress& progress) : m_progress(progress)
    {
        m_progress.LockPages(true);
    }
    ~ProgressScope()
    {
        if (m_begun) {
            m_progress.EndProgress();
        }
        m_progress.LockPages(false);
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    void begin(int total, const QString& caption = kProgressCaption)
    {
        m_progress.BeginProgress(total, caption);
        m_begun = true;
    }
    void step() { m_progress.StepProgress(); }
    void advance(int completed) { m_progress.AdvanceProgress(completed); }
    bool cancelled() const { return m_progress.Cancelled(); }

private:
    Progress& m_progress;
    bool m_begun = false;
};

QString failureText(const QString& fileName, const QString& reason)
{
    return QStringLiteral("Не удалось сохранить файл \"%1\": %2")
        .arg(QDir::toNativeSeparators(fileName), reason);
}

QString reasonOf(lxw_error error)
{
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return QStringLiteral("недостаточно памяти");
    case LXW_ERROR_CREATING_XLSX_FILE:
        return QStringLiteral("не удалось создать файл в выбранной папке");
    case LXW_ERROR_CREATING_TMPFILE:
        return QStringLiteral("не удалось создать временный файл в выбранной папке");
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return QStringLiteral("ошибка записи на диск (возможно, диск заполнен)");
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        return QStringLiteral("текст в ячейке длиннее 32767 символов");
    default:
        return QStringLiteral("ошибка библиотеки xlsxwriter (%1)")
            .arg(QString::fromUtf8(lxw_strerror(error)));
    }
}

// One prepared statement, finalized on every way out.
class Statement {
public:
    Statement(Connection& connection, const char* sql)
    {
        sqlite3* database = connection.sqliteHandle();
        if (database == nullptr) {
            m_error = QStringLiteral("база данных не открыта");
        } else if (sqlite3_prepare_v2(database, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
            m_error = connection.describeHandleError();
        }
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_statement != nullptr; }
    QString error() const { return m_error; }
    sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement = nullptr;
    QString m_error;
};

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

enum class CellKind { Text, DateTime, Kilograms, Number };

struct ColumnLayout {
    const char* title;
    double width;
    CellKind kind;
};

// The workbook under its temporary name, and the rows of the layout around the data. Rows
// are written strictly in order (constant memory mode keeps only the current row).
class SheetWriter {
public:
    SheetWriter(const QString& fileName, const std::vector<ColumnLayout>& columns)
        : m_fileName(fileName), m_columns(columns), m_lastColumn(lxw_col_t(columns.size() - 1))
    {
    }
    ~SheetWriter()
    {
        // Given up: freed without compressing anything into a file.
        if (m_workbook != nullptr) {
            lxw_workbook_free(m_workbook);
        }
        if (!m_tempName.isEmpty()) {
            QFile::remove(m_tempName);
        }
    }
    SheetWriter(const SheetWriter&) = delete;
    SheetWriter& operator=(const SheetWriter&) = delete;

    // Creates the workbook; the failure text otherwise.
    QString open()
    {
        const QFileInfo target(m_fileName);
        const QString folder = target.absolutePath();
        if (!QFileInfo(folder).isDir()) {
            return failureText(
                m_fileName,
                QStringLiteral("папка \"%1\" не найдена").arg(QDir::toNativeSeparators(folder)));
        }
        if (target.isDir()) {
            return failureText(m_fileName, QStringLiteral("с таким именем уже есть папка"));
        }
        // A hidden name next to the target, so the final rename stays on one file system.
        for (int attempt = 0; attempt < 100 && m_tempName.isEmpty(); ++attempt) {
            const QString candidate =
                QStringLiteral("%1/.%2.%3.tmp")
                    .arg(folder, target.fileName(),
                         QString::number(QRandomGenerator::global()->generate(), 16));
            if (!QFileInfo::exists(candidate)) {
                m_tempName = candidate;
            }
        }
        m_tempPath = QFile::encodeName(m_tempName);
        m_tmpdir = QFile::encodeName(folder);
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_tmpdir.data();
        m_workbook = workbook_new_opt(m_tempPath.constData(), &options);
        if (m_workbook == nullptr) {
            return failureText(m_fileName, reasonOf(LXW_ERROR_MEMORY_MALLOC_FAILED));
        }
        m_sheet = workbook_add_worksheet(m_workbook, nullptr);
        if (m_sheet == nullptr) {
            return failureText(m_fileName, reasonOf(LXW_ERROR_CREATING_TMPFILE));
        }
        makeFormats();
        for (lxw_col_t column = 0; column <= m_lastColumn; ++column) {
            note(worksheet_set_column(m_sheet, column, column, m_columns[column].width, nullptr));
        }
        return QString();
    }

    lxw_worksheet* sheet() const { return m_sheet; }
    lxw_format* formatOf(CellKind kind) const
    {
        switch (kind) {
        case CellKind::DateTime: return m_dateTime;
        case CellKind::Kilograms: return m_kilograms;
        default: return nullptr;
        }
    }
    lxw_row_t row() const { return m_row; }
    void nextRow() { ++m_row; }
    qint64 cutCells() const { return m_cutCells; }
    bool cancelled() const { return m_cancelled; }
    void cancel() { m_cancelled = true; }

    // A NUL-terminated UTF-8 text of `bytes` bytes; one longer than a cell holds is cut at the
    // limit, and counted, instead of failing the whole workbook.
    void writeText(lxw_row_t row, lxw_col_t column, const char* text, std::size_t bytes,
                   lxw_format* format)
    {
        const std::size_t kept = WorkbookLimits::CellTextBytes(text, bytes);
        if (kept < bytes) {
            m_cut.assign(text, kept);
            text = m_cut.c_str();
            ++m_cutCells;
        }
        note(worksheet_write_string(m_sheet, row, column, text, format));
    }
    void writeText(lxw_row_t row, lxw_col_t column, const QString& text, lxw_format* format)
    {
        const QByteArray utf8 = text.toUtf8();
        writeText(row, column, utf8.constData(), static_cast<std::size_t>(utf8.size()), format);
    }

    // A text over the whole width of the table in one format (title, end row).
    void writeBand(const QString& text, lxw_format* format)
    {
        writeText(m_row, 0, text, format);
        for (lxw_col_t column = 1; column <= m_lastColumn; ++column) {
            note(worksheet_write_blank(m_sheet, m_row, column, format));
        }
        ++m_row;
    }
    void writeTitle(const QString& title) { writeBand(title, m_title); }
    void writeLine(const QString& text)
    {
        writeText(m_row, 0, text, nullptr);
        ++m_row;
    }
    void writeDateLine()
    {
        writeLine(QStringLiteral("Дата формирования документа: ") +
                  QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    }
    void skipRow() { ++m_row; }
    void writeHeader()
    {
        for (lxw_col_t column = 0; column <= m_lastColumn; ++column) {
            note(worksheet_write_string(m_sheet, m_row, column, m_columns[column].title, m_band));
        }
        ++m_row;
    }

    void note(lxw_error error)
    {
        if (error != LXW_NO_ERROR && m_error == LXW_NO_ERROR) {
            m_error = error;
        }
    }

    // The end row and the active cell below it, then the file under its final name.
    QString finish(ProgressScope& progress)
    {
        writeBand(QStringLiteral("Конец документа"), m_band);
        worksheet_set_selection(m_sheet, m_row, 0, m_row, 0);
        if (m_error != LXW_NO_ERROR) {
            return failureText(m_fileName, reasonOf(m_error));
        }
        const lxw_error closed = close(progress);
        if (closed != LXW_NO_ERROR) {
            return failureText(m_fileName, reasonOf(closed));
        }
        // Stopped while compressing: the finished temporary file goes, the old file stays.
        if (m_cancelled) {
            return QString();
        }
        // rename() replaces an existing file in one step.
        if (std::rename(m_tempPath.constData(), QFile::encodeName(m_fileName).constData()) != 0) {
            return failureText(m_fileName, QStringLiteral("не удалось заменить файл"));
        }
        m_tempName.clear();
        return QString();
    }

private:
    // Closing compresses the whole worksheet into the file: seconds for a million rows. It runs
    // on a thread of its own while this one keeps the window answering and moves the bar by
    // the file's growth.
    lxw_error close(ProgressScope& progress)
    {
        const qint64 sheetBytes =
            m_sheet->optimize_tmpfile ? static_cast<qint64>(ftello(m_sheet->optimize_tmpfile)) : 0;
        const qint64 expectedBytes = qMax<qint64>(1, sheetBytes / kCompressionRatio);
        progress.begin(100, kCompressionCaption);
        const lxw_error closed = RunAside<lxw_error>(
            [this] {
                const CNumericScope numeric; // the locale choice is per thread
                return workbook_close(m_workbook);
            },
            [&] {
                struct stat written {};
                const qint64 bytes = ::stat(m_tempPath.constData(), &written) == 0
                                         ? static_cast<qint64>(written.st_size)
                                         : 0;
                progress.advance(static_cast<int>(qMin<qint64>(99, bytes * 100 / expectedBytes)));
            });
        m_workbook = nullptr;
        progress.advance(100); // a stop pressed meanwhile is seen here
        m_cancelled = progress.cancelled();
        return closed;
    }

    void makeFormats()
    {
        m_title = workbook_add_format(m_workbook);
        format_set_bold(m_title);
        format_set_font_size(m_title, 14);
        format_set_pattern(m_title, LXW_PATTERN_SOLID);
        format_set_bg_color(m_title, 0xFFFF00);
        m_band = workbook_add_format(m_workbook);
        format_set_bold(m_band);
        format_set_pattern(m_band, LXW_PATTERN_SOLID);
        format_set_bg_color(m_band, 0xC0C0C0);
        m_dateTime = workbook_add_format(m_workbook);
        format_set_num_format(m_dateTime, "dd-mm-yyyy hh:mm:ss");
        m_kilograms = workbook_add_format(m_workbook);
        format_set_num_format(m_kilograms, "0.000");
    }

    QString m_fileName;
    std::vector<ColumnLayout> m_columns;
    lxw_col_t m_lastColumn;
    QString m_tempName;
    QByteArray m_tempPath;
    QByteArray m_tmpdir;
    lxw_workbook* m_workbook = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_title = nullptr;
    lxw_format* m_band = nullptr;
    lxw_format* m_dateTime = nullptr;
    lxw_format* m_kilograms = nullptr;
    lxw_row_t m_row = 0;
    lxw_error m_error = LXW_NO_ERROR;
    qint64 m_cutCells = 0;
    std::string m_cut; // the kept start of the last text that was cut
    bool m_cancelled = false;
};

WorkbookResult finished(SheetWriter& writer, ProgressScope& scope)
{
    WorkbookResult result;
    if (!writer.cancelled()) {
        result.error = writer.finish(scope);
        result.cutCells = writer.cutCells();
    }
    result.cancelled = writer.cancelled();
    return result;
}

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
    return failureText(fileName, QStringLiteral("ошибка чтения базы данных: %1").arg(reason));
}

// A summary report table: code, name, then the five figures of the row.
WorkbookResult writeSummaryWorkbook(Connection& connection, const QString& fileName,
                                    const WorkbookHeading& heading, Progress& progress,
                                    const char* table, const char* codeColumn,
                                    const char* nameColumn, const char* codeTitle,
                                    const char* nameTitle)
{
    const std::vector<ColumnLayout> columns = {
        {codeTitle, 18, CellKind::Text},
        {nameTitle, 25, CellKind::Text},
        {"Общий вес нетто, кг", 18, CellKind::Kilograms},
        {"Количество, шт.", 18, CellKind::Text},
        {"Средний вес ед., кг", 18, CellKind::Kilograms},
        {"% недовеса", 18, CellKind::Number},
        {"% перевеса", 18, CellKind::Number},
    };
    const QByteArray sql =
        QStringLiteral("SELECT %1, %2, sumWeight, quantity, averageWeight, "
                       "percentDownweight, percentUpweight FROM %3 ORDER BY id")
            .arg(QLatin1String(codeColumn), QLatin1String(nameColumn), QLatin1String(table))
            .toUtf8();
    const QString countSql =
        QStringLiteral("SELECT COUNT(*) AS cnt FROM %1").arg(QLatin1String(table));

    ProgressScope scope(progress);
    const CNumericScope numeric;
    QString error;
    const qint64 rows = connection.count(countSql, &error);
    if (rows < 0) {
        return {readFailure(fileName, error)};
    }
    Statement statement(connection, sql.constData());
    if (!statement.ok()) {
        return {readFailure(fileName, statement.error())};
    }
    SheetWriter writer(fileName, columns);
    if (QString opened = writer.open(); !opened.isEmpty()) {
        return {opened};
    }
    writer.writeTitle(heading.title);
    writer.writeLine(heading.chooserLine);
    writer.writeDateLine();
    writer.skipRow();
    writer.writeHeader();

    scope.begin(static_cast<int>(rows));
    const QLocale locale;
    lxw_worksheet* sheet = writer.sheet();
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
            double value = locale.toDouble(QString::fromUtf8(text), &ok);
            if (!ok) {
                value = 0;
            }
            writer.note(worksheet_write_number(sheet, row, column, value,
                                               writer.formatOf(columns[column].kind)));
        }
        writer.nextRow();
        scope.step();
        if (scope.cancelled()) {
            writer.cancel();
            break;
        }
    }
    if (!writer.cancelled() && stepResult != SQLITE_DONE) {
        return {readFailure(fileName, connection.describeHandleError())};
    }
    return finished(writer, scope);
}

} // namespace

namespace WorkbookLimits {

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
    const qint64 rows =
        connection.count(QStringLiteral("SELECT COUNT(*) AS cnt FROM reportTable"), &error);
    if (rows < 0) {
        return {readFailure(fileName, error)};
    }
    if (QString refusal = WorkbookLimits::RegsRowLimitError(rows); !refusal.isEmpty()) {
        return {refusal};
    }

    ProgressScope scope(progress);
    const CNumericScope numeric;
    Statement statement(connection,
                        "SELECT regId, datetime, scalesCode, operatorCode, operatorName, packCode, "
                        "packName, weightGr, minGr, maxGr, tareGr FROM reportTable ORDER BY id");
    if (!statement.ok()) {
        return {readFailure(fileName, statement.error())};
    }
    SheetWriter writer(fileName, kRegsColumns);
    if (QString opened = writer.open(); !opened.isEmpty()) {
        return {opened};
    }
    writer.writeTitle(heading.title);
    writer.writeDateLine();
    writer.skipRow();
    writer.writeHeader();

    scope.begin(static_cast<int>(rows));
    lxw_worksheet* sheet = writer.sheet();
    lxw_format* dateTimeFormat = writer.formatOf(CellKind::DateTime);
    lxw_format* kilogramsFormat = writer.formatOf(CellKind::Kilograms);
    sqlite3_stmt* query = statement.get();
    char digits[24];
    int stepResult;
    while ((stepResult = sqlite3_step(query)) == SQLITE_ROW) {
        const lxw_row_t row = writer.row();
        // A missing number reads as 0, so the first column is never empty.
        const auto converted =
            std::to_chars(digits, digits + sizeof(digits) - 1, sqlite3_column_int64(query, 0));
        *converted.ptr = '\0';
        writer.note(worksheet_write_string(sheet, row, 0, digits, nullptr));

        const char* dateTime = textOf(query, 1);
        lxw_datetime parsed;
        if (parseDateTime(dateTime, sqlite3_column_bytes(query, 1), &parsed)) {
            writer.note(worksheet_write_datetime(sheet, row, 1, &parsed, dateTimeFormat));
        } else {
            writer.writeText(row, 1, dateTime, bytesOf(query, 1), dateTimeFormat);
        }
        for (lxw_col_t column = 2; column <= 6; ++column) {
            writer.writeText(row, column, textOf(query, column), bytesOf(query, column), nullptr);
        }
        // Division keeps whole grams exact to the last printed digit (1234 g -> 1.234).
        for (lxw_col_t column = 7; column <= 10; ++column) {
            const double kilograms =
                static_cast<double>(sqlite3_column_int64(query, column)) / 1000.0;
            writer.note(worksheet_write_number(sheet, row, column, kilograms, kilogramsFormat));
        }
        writer.nextRow();
        scope.step();
        if (scope.cancelled()) {
            writer.cancel();
            break;
        }
    }
    if (!writer.cancelled() && stepResult != SQLITE_DONE) {
        return {readFailure(fileName, connection.describeHandleError())};
    }
    return finished(writer, scope);
}

WorkbookResult WriteGoodsReportWorkbook(Connection& connection, const QString& fileName,
                                        const WorkbookHeading& heading, Progress& progress)
{
    return writeSummaryWorkbook(connection, fileName, heading, progress, "reportGoods",
                                "operatorCode", "operatorName", "Код оператора", "ФИО оператора");
}

WorkbookResult WriteOperatorReportWorkbook(Connection& connection, const QString& fileName,
                                           const WorkbookHeading& heading, Progress& progress)
{
    return writeSummaryWorkbook(connection, fileName, heading, progress, "reportOperators",
                                "packCode", "packName", "Код товара", "Наименование товара");
}
