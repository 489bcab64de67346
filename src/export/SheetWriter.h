#pragma once

#include "export/WorkbookWriter.h"

#include <QByteArray>
#include <QString>

#include <cerrno>

#include <xlsxwriter.h>

#include <locale.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class Progress;

// "Не удалось сохранить файл "<name>": <reason>" — the first words of every failure of a
// workbook export.
QString WorkbookFailureText(const QString& fileName, const QString& reason);

// libxlsxwriter prints numbers with snprintf, which follows LC_NUMERIC; the application sets
// the user's locale, and a decimal comma would break every number in the file. The C locale
// holds for this thread only while the workbook is written.
class CNumericScope {
public:
    CNumericScope();
    ~CNumericScope();
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

private:
    locale_t m_locale;
    locale_t m_previous = locale_t(nullptr);
};

// Pairs every BeginProgress with EndProgress, whatever way the writer leaves.
class SheetProgress {
public:
    explicit SheetProgress(Progress& progress);
    ~SheetProgress();
    SheetProgress(const SheetProgress&) = delete;
    SheetProgress& operator=(const SheetProgress&) = delete;

    // The rows' stage, "Сохранение данных в Excel..." unless told otherwise.
    void begin(int total, const QString& caption = QString());
    void step();
    void advance(int completed);
    bool cancelled() const;

private:
    Progress& m_progress;
    bool m_begun = false;
};

enum class CellKind {
    Text,
    DateTime,
    Kilograms,  // "0.000"
    Number,     // the General format
    Hundredths, // "0.00"
    Tenths,     // "0.0"
};

struct ColumnLayout {
    const char* title; // UTF-8
    double width;
    CellKind kind;
};

// One worksheet of a workbook in a file without a name (or under a temporary name where the
// file system has no such files) beside the target, and the rows of the layout around the
// data (title band, lines, silver header and end bands). Rows are written strictly in order:
// constant memory mode keeps only the current row. The file gets its final name only when
// complete, so a failure or a stop leaves any earlier file as it was.
class SheetWriter {
public:
    SheetWriter(const QString& fileName, const std::vector<ColumnLayout>& columns);
    ~SheetWriter();
    SheetWriter(const SheetWriter&) = delete;
    SheetWriter& operator=(const SheetWriter&) = delete;

    // Creates the workbook; the failure text otherwise.
    QString open();

    // Compressions whose threads have not ended, those a stop gave up included.
    static int compressionsRunning();

    lxw_worksheet* sheet() const { return m_sheet; }
    lxw_format* formatOf(CellKind kind) const;
    lxw_row_t row() const { return m_row; }
    void nextRow() { ++m_row; }
    qint64 cutCells() const { return m_cutCells; }
    bool cancelled() const { return m_cancelled; }
    void cancel() { m_cancelled = true; }

    // A NUL-terminated UTF-8 text of `bytes` bytes; one longer than a cell holds is cut at the
    // limit, and counted, instead of failing the whole workbook.
    void writeText(lxw_row_t row, lxw_col_t column, const char* text, std::size_t bytes,
                   lxw_format* format);
    void writeText(lxw_row_t row, lxw_col_t column, const QString& text, lxw_format* format);
    void writeNumber(lxw_row_t row, lxw_col_t column, double value, lxw_format* format)
    {
        note(worksheet_write_number(m_sheet, row, column, value, format));
    }

    // A text over the whole width of the table in one format (title, end row).
    void writeBand(const QString& text, lxw_format* format);
    void writeTitle(const QString& title) { writeBand(title, m_title); }
    void writeLine(const QString& text);
    void writeDateLine();
    void skipRow() { ++m_row; }
    void writeHeader();
    // The rows above the table: the title, the chooser line when there is one, the date line,
    // an empty row and the header.
    void writeHeading(const QString& title, const QString& chooserLine);

    // Keeps the first failure of the library; the file is given up at the end.
    void note(lxw_error error)
    {
        if (error != LXW_NO_ERROR && m_error == LXW_NO_ERROR) {
            m_error = error;
            m_systemError = errno; // the library's file faults leave the reason there
        }
    }

    // Unless stopped: the end row and the active cell below it, then the file under its final
    // name. The outcome for the caller either way.
    WorkbookResult finish(SheetProgress& progress);

private:
    struct Compression;

    QString complete(SheetProgress& progress);
    // The text of a failure of the library, with the system's error number behind it if any.
    QString failureText(lxw_error error, int systemError) const;
    lxw_error close(SheetProgress& progress);
    void makeFormats();

    QString m_fileName;
    std::vector<ColumnLayout> m_columns;
    lxw_col_t m_lastColumn;
    QByteArray m_tempPath;
    QByteArray m_tmpdir;
    lxw_workbook* m_workbook = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_title = nullptr;
    lxw_format* m_band = nullptr;
    lxw_format* m_dateTime = nullptr;
    lxw_format* m_kilograms = nullptr;
    lxw_format* m_hundredths = nullptr;
    lxw_format* m_tenths = nullptr;
    lxw_row_t m_row = 0;
    lxw_error m_error = LXW_NO_ERROR;
    int m_systemError = 0;
    qint64 m_cutCells = 0;
    std::string m_cut; // the kept start of the last text that was cut
    bool m_cancelled = false;
    std::shared_ptr<Compression> m_compression;
};
