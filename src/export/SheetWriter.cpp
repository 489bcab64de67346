#include "export/SheetWriter.h"

#include "storage/FileErrors.h"
#include "storage/Progress.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

const QString kProgressCaption = QStringLiteral("Сохранение данных в Excel...");
const QString kCompressionCaption = QStringLiteral("Сжатие файла...");
// The compression stage's bar follows the file's growth against its expected size. How much
// the worksheet's text shrinks depends on the data (from about 3 to over 10 times): a sample of
// it is compressed first, as the library will compress it all.
constexpr qint64 kSampleBytes = 1 << 20;
// How often the wait for the compression looks at the file, the stop button and the end: small
// workbooks are done within a few of these.
constexpr int kTickMs = 20;

qint64 expectedFileBytes(FILE* sheetData)
{
    if (sheetData == nullptr || std::fflush(sheetData) != 0) {
        return 1;
    }
    const qint64 sheetBytes = static_cast<qint64>(ftello(sheetData));
    if (sheetBytes <= 0) {
        return 1;
    }
    // From the middle: the rows, not the heading.
    const qint64 length = qMin(kSampleBytes, sheetBytes);
    QByteArray sample(length, Qt::Uninitialized);
    const ssize_t read = ::pread(fileno(sheetData), sample.data(), static_cast<size_t>(length),
                                 static_cast<off_t>((sheetBytes - length) / 2));
    if (read <= 0) {
        return qMax<qint64>(1, sheetBytes / 9);
    }
    sample.truncate(read);
    const qint64 packed = qMax<qint64>(1, qCompress(sample).size());
    return qMax<qint64>(1, sheetBytes * packed / read);
}

std::atomic<int> runningCompressions{0};

const QString kSaveFailure = QStringLiteral("Не удалось сохранить файл");

// The library's faults that are not the file's.
QString reasonOf(lxw_error error)
{
    return error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED
               ? QStringLiteral("текст в ячейке длиннее 32767 символов")
               : QStringLiteral("недостаточно памяти");
}

bool anyColumnOf(const std::vector<ColumnLayout>& columns, CellKind kind)
{
    return std::any_of(columns.begin(), columns.end(),
                       [kind](const ColumnLayout& column) { return column.kind == kind; });
}

} // namespace

// What the compression's thread shares with the writer. The thread owns the workbook and may
// outlive the writer: a stop does not wait for the library to finish the file.
struct SheetWriter::Compression {
    std::atomic<bool> finished{false};
    std::atomic<bool> abandoned{false};
    lxw_error result = LXW_NO_ERROR; // set before `finished`
    int systemError = 0;             // the reason the system gave for a failed `result`
    int unnamed = -1;                // the file without a name, closed by its last owner
    QByteArray named;                // or the named temporary file, removed when abandoned

    ~Compression()
    {
        if (unnamed >= 0) {
            ::close(unnamed);
        }
    }
};

QString WorkbookFailureText(const QString& fileName, const QString& reason)
{
    return QStringLiteral("Не удалось сохранить файл \"%1\": %2")
        .arg(QDir::toNativeSeparators(fileName), reason);
}

CNumericScope::CNumericScope()
    : m_locale(newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE)))
{
    if (m_locale != locale_t(nullptr)) {
        m_previous = uselocale(m_locale);
    }
}

CNumericScope::~CNumericScope()
{
    if (m_locale != locale_t(nullptr)) {
        uselocale(m_previous);
        freelocale(m_locale);
    }
}

SheetProgress::SheetProgress(Progress& progress) : m_progress(progress) {}

SheetProgress::~SheetProgress()
{
    if (m_begun) {
        m_progress.EndProgress();
    }
}

void SheetProgress::begin(int total, const QString& caption)
{
    m_progress.BeginProgress(total, caption.isEmpty() ? kProgressCaption : caption);
    m_begun = true;
}

void SheetProgress::step()
{
    m_progress.StepProgress();
}

void SheetProgress::advance(int completed)
{
    m_progress.AdvanceProgress(completed);
}

bool SheetProgress::cancelled() const
{
    return m_progress.Cancelled();
}

SheetWriter::SheetWriter(const QString& fileName, const std::vector<ColumnLayout>& columns)
    : m_fileName(fileName), m_columns(columns), m_lastColumn(lxw_col_t(columns.size() - 1)),
      m_compression(std::make_shared<Compression>())
{
}

int SheetWriter::compressionsRunning()
{
    return runningCompressions.load();
}

SheetWriter::~SheetWriter()
{
    // Given up: freed without compressing anything into a file.
    if (m_workbook != nullptr) {
        lxw_workbook_free(m_workbook);
    }
    // A named file is unlinked even while an abandoned compression still writes to it.
    if (!m_compression->named.isEmpty()) {
        ::unlink(m_compression->named.constData());
    }
}

QString SheetWriter::open()
{
    const QFileInfo target(m_fileName);
    const QString folder = target.absolutePath();
    // The same words for a folder or a file that stops the save as every other format has.
    if (QString refused = FileErrors::refusal(kSaveFailure, m_fileName); !refused.isEmpty()) {
        return refused;
    }
    // A file without a name in the target folder where the file system allows one: a stop or a
    // crash leaves nothing behind, even while the library still writes to it. It gets a name
    // only when complete. The library opens it again through its descriptor's path.
    m_compression->unnamed =
        ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // Otherwise a hidden name next to the target, so the final rename stays on one file system.
    QString tempName;
    for (int attempt = 0; attempt < 100 && m_compression->unnamed < 0 && tempName.isEmpty();
         ++attempt) {
        const QString candidate =
            QStringLiteral("%1/.%2.%3.tmp")
                .arg(folder, target.fileName(),
                     QString::number(QRandomGenerator::global()->generate(), 16));
        if (!QFileInfo::exists(candidate)) {
            tempName = candidate;
        }
    }
    if (m_compression->unnamed >= 0) {
        m_tempPath = QByteArray("/proc/self/fd/") + QByteArray::number(m_compression->unnamed);
    } else {
        m_tempPath = QFile::encodeName(tempName);
        m_compression->named = m_tempPath;
    }
    m_tmpdir = QFile::encodeName(folder);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = m_tmpdir.data();
    m_workbook = workbook_new_opt(m_tempPath.constData(), &options);
    if (m_workbook == nullptr) {
        return WorkbookFailureText(m_fileName, reasonOf(LXW_ERROR_MEMORY_MALLOC_FAILED));
    }
    errno = 0;
    m_sheet = workbook_add_worksheet(m_workbook, nullptr);
    if (m_sheet == nullptr) {
        return failureText(LXW_ERROR_CREATING_TMPFILE, errno);
    }
    makeFormats();
    for (lxw_col_t column = 0; column <= m_lastColumn; ++column) {
        note(worksheet_set_column(m_sheet, column, column, m_columns[column].width, nullptr));
    }
    return QString();
}

lxw_format* SheetWriter::formatOf(CellKind kind) const
{
    switch (kind) {
    case CellKind::DateTime: return m_dateTime;
    case CellKind::Kilograms: return m_kilograms;
    case CellKind::Hundredths: return m_hundredths;
    case CellKind::Tenths: return m_tenths;
    default: return nullptr;
    }
}

void SheetWriter::writeText(lxw_row_t row, lxw_col_t column, const char* text, std::size_t bytes,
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

void SheetWriter::writeText(lxw_row_t row, lxw_col_t column, const QString& text,
                            lxw_format* format)
{
    const QByteArray utf8 = text.toUtf8();
    writeText(row, column, utf8.constData(), static_cast<std::size_t>(utf8.size()), format);
}

void SheetWriter::writeBand(const QString& text, lxw_format* format)
{
    writeText(m_row, 0, text, format);
    for (lxw_col_t column = 1; column <= m_lastColumn; ++column) {
        note(worksheet_write_blank(m_sheet, m_row, column, format));
    }
    ++m_row;
}

void SheetWriter::writeLine(const QString& text)
{
    writeText(m_row, 0, text, nullptr);
    ++m_row;
}

void SheetWriter::writeDateLine()
{
    writeLine(QStringLiteral("Дата формирования документа: ") +
              QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
}

void SheetWriter::writeHeader()
{
    for (lxw_col_t column = 0; column <= m_lastColumn; ++column) {
        note(worksheet_write_string(m_sheet, m_row, column, m_columns[column].title, m_band));
    }
    ++m_row;
}

WorkbookResult SheetWriter::finish(SheetProgress& progress)
{
    WorkbookResult result;
    if (!m_cancelled) {
        result.error = complete(progress);
        result.cutCells = m_cutCells;
    }
    result.cancelled = m_cancelled;
    return result;
}

QString SheetWriter::failureText(lxw_error error, int systemError) const
{
    switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
        return WorkbookFailureText(m_fileName, reasonOf(error));
    default:
        // A file fault: named as every format names it, the library's word when the system
        // gave none.
        return FileErrors::describeSave(kSaveFailure, m_fileName,
                                        systemError != 0
                                            ? QString::fromLocal8Bit(std::strerror(systemError))
                                            : QString::fromUtf8(lxw_strerror(error)));
    }
}

QString SheetWriter::complete(SheetProgress& progress)
{
    writeBand(QStringLiteral("Конец документа"), m_band);
    worksheet_set_selection(m_sheet, m_row, 0, m_row, 0);
    if (m_error != LXW_NO_ERROR) {
        return failureText(m_error, m_systemError);
    }
    const lxw_error closed = close(progress);
    if (closed != LXW_NO_ERROR) {
        return failureText(closed, m_compression->systemError);
    }
    // Stopped while compressing: the temporary file goes, the old file stays.
    if (m_cancelled) {
        return QString();
    }
    QByteArray named = m_compression->named;
    if (m_compression->unnamed >= 0) {
        // A hidden name first: linkat() does not replace an existing file.
        const QString folder = QFileInfo(m_fileName).absolutePath();
        for (int attempt = 0; attempt < 100 && named.isEmpty(); ++attempt) {
            const QByteArray candidate = QFile::encodeName(
                QStringLiteral("%1/.%2.%3.tmp")
                    .arg(folder, QFileInfo(m_fileName).fileName(),
                         QString::number(QRandomGenerator::global()->generate(), 16)));
            if (::linkat(AT_FDCWD, m_tempPath.constData(), AT_FDCWD, candidate.constData(),
                         AT_SYMLINK_FOLLOW) == 0) {
                named = candidate;
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (named.isEmpty()) {
            return FileErrors::describeSave(kSaveFailure, m_fileName, errno);
        }
    }
    // rename() replaces an existing file in one step.
    if (std::rename(named.constData(), QFile::encodeName(m_fileName).constData()) != 0) {
        const int renameError = errno;
        ::unlink(named.constData());
        m_compression->named.clear();
        return FileErrors::describeSave(kSaveFailure, m_fileName, renameError);
    }
    m_compression->named.clear();
    return QString();
}

// Closing compresses the whole worksheet into the file: seconds for a million rows, in one
// call of the library that cannot be interrupted. It runs on a thread of its own while this
// one keeps the window answering and moves the bar by the file's growth. A stop does not wait
// for it: the thread is left to finish a file that has no name, or to remove its named one.
lxw_error SheetWriter::close(SheetProgress& progress)
{
    const qint64 expectedBytes = expectedFileBytes(m_sheet->optimize_tmpfile);
    progress.begin(100, kCompressionCaption);

    std::shared_ptr<Compression> shared = m_compression;
    lxw_workbook* workbook = m_workbook;
    m_workbook = nullptr; // the thread's from here on
    ++runningCompressions;
    std::thread([shared, workbook] {
        {
            const CNumericScope numeric; // the locale choice is per thread
            errno = 0;
            shared->result = workbook_close(workbook);
            shared->systemError = errno;
        }
        shared->finished = true;
        if (shared->abandoned && !shared->named.isEmpty()) {
            ::unlink(shared->named.constData());
        }
        --runningCompressions;
    }).detach();

    // True when the wait is over: the file is complete or the user stopped the job.
    const auto over = [&] {
        if (shared->finished) {
            return true;
        }
        struct stat written {};
        const qint64 bytes = ::stat(m_tempPath.constData(), &written) == 0
                                 ? static_cast<qint64>(written.st_size)
                                 : 0;
        progress.advance(static_cast<int>(qMin<qint64>(99, bytes * 100 / expectedBytes)));
        return shared->finished || progress.cancelled();
    };
    if (QCoreApplication::instance() != nullptr &&
        QAbstractEventDispatcher::instance(QThread::currentThread()) != nullptr) {
        QEventLoop loop;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
            if (over()) {
                loop.quit();
            }
        });
        ticks.start(kTickMs);
        if (!over()) {
            loop.exec();
        }
    } else {
        while (!over()) {
            QThread::msleep(kTickMs);
        }
    }
    if (!shared->finished) {
        shared->abandoned = true;
        m_cancelled = true;
        return LXW_NO_ERROR;
    }
    progress.advance(100);
    m_cancelled = progress.cancelled();
    return shared->result;
}

void SheetWriter::makeFormats()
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
    // Only the sheets that have such columns carry these.
    if (anyColumnOf(m_columns, CellKind::Hundredths)) {
        m_hundredths = workbook_add_format(m_workbook);
        format_set_num_format(m_hundredths, "0.00");
    }
    if (anyColumnOf(m_columns, CellKind::Tenths)) {
        m_tenths = workbook_add_format(m_workbook);
        format_set_num_format(m_tenths, "0.0");
    }
}

void SheetWriter::writeHeading(const QString& title, const QString& chooserLine)
{
    writeTitle(title);
    if (!chooserLine.isEmpty()) {
        writeLine(chooserLine);
    }
    writeDateLine();
    skipRow();
    writeHeader();
}
