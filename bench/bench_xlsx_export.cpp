// The registrations workbook against a bare libxlsxwriter loop that writes the same cells
// (constant memory mode, the same formats) from values computed on the fly, without any
// database: the yardstick is what the library alone costs.
//
//   bench_xlsx_export [--registrations N]
//
// Prints both times, their ratio (goal: at most 1.1), the growth of the peak resident memory
// while the workbook is written (goal: under 50 MB) and the longest time the window would not
// answer, measured by a timer in the event loop (goal: under 250 ms). Figures are printed, never
// judged. Then the compression stage alone: how its bar moves (the time each quarter was first
// shown), and the time from a stop pressed one second into it to the end of the job
// (goal: under 1 s).
#include "export/WorkbookWriter.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/Progress.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <cstring>

namespace {

// The same cells with nothing around them but the library: the registrations of the database,
// computed again on the fly.
bool writeBare(const QString& fileName, const QString& folder, int count)
{
    const QByteArray name = QFile::encodeName(fileName);
    QByteArray tmpdir = QFile::encodeName(folder);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.data();
    lxw_workbook* workbook = workbook_new_opt(name.constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* dateTime = workbook_add_format(workbook);
    format_set_num_format(dateTime, "dd-mm-yyyy hh:mm:ss");
    lxw_format* kilograms = workbook_add_format(workbook);
    format_set_num_format(kilograms, "0.000");
    BenchData::Registrations registrations;
    char digits[24];
    for (int index = 0; index < count; ++index) {
        const BenchData::Registration& reg = registrations.next();
        const lxw_row_t row = lxw_row_t(4 + index);
        std::snprintf(digits, sizeof(digits), "%d", reg.regId);
        worksheet_write_string(sheet, row, 0, digits, nullptr);
        lxw_datetime value{};
        std::sscanf(reg.date.c_str(), "%d-%d-%d %d:%d", &value.year, &value.month, &value.day,
                    &value.hour, &value.min);
        value.sec = std::atoi(reg.date.c_str() + 17);
        worksheet_write_datetime(sheet, row, 1, &value, dateTime);
        worksheet_write_string(sheet, row, 2, reg.scalesCode.c_str(), nullptr);
        worksheet_write_string(sheet, row, 3, reg.operatorCode.c_str(), nullptr);
        worksheet_write_string(sheet, row, 4, reg.operatorName.c_str(), nullptr);
        worksheet_write_string(sheet, row, 5, reg.packCode.c_str(), nullptr);
        worksheet_write_string(sheet, row, 6, reg.packName.c_str(), nullptr);
        const int grams[] = {reg.weightGr, reg.minGr, reg.maxGr, reg.tareGr};
        for (int i = 0; i < 4; ++i) {
            worksheet_write_number(sheet, row, lxw_col_t(7 + i), double(grams[i]) / 1000.0,
                                   kilograms);
        }
    }
    return workbook_close(workbook) == LXW_NO_ERROR;
}

// Sets the peak resident size back to the present one, so the next peak is this step's own.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// The compression stage's bar against the clock; stops the job `stopAfterMs` into the stage
// when that is not negative.
class CompressionWatch : public Progress {
public:
    explicit CompressionWatch(qint64 stopAfterMs) : m_stopAfterMs(stopAfterMs) {}

    void LockPages(bool) override {}
    void BeginProgress(int, const QString& caption) override
    {
        m_compressing = caption == QStringLiteral("Сжатие файла...");
        if (m_compressing) {
            m_stage.start();
            // Pressed as the user presses it: between two looks of the job at the button.
            if (m_stopAfterMs >= 0) {
                QTimer::singleShot(m_stopAfterMs, [this] {
                    m_cancelled = true;
                    m_sinceStop.start();
                });
            }
        }
    }
    void StepProgress() override {}
    void AdvanceProgress(int completed) override
    {
        if (!m_compressing) {
            return;
        }
        for (int quarter = 1; quarter <= 4; ++quarter) {
            if (completed >= quarter * 25 - (quarter == 4 ? 1 : 0) && m_quarterMs[quarter] < 0) {
                m_quarterMs[quarter] = m_stage.elapsed();
            }
        }
    }
    void EndProgress() override {}
    bool Cancelled() const override { return m_cancelled; }

    qint64 stageMs() const { return m_stage.isValid() ? m_stage.elapsed() : -1; }
    qint64 sinceStopMs() const { return m_sinceStop.isValid() ? m_sinceStop.elapsed() : -1; }
    // When the bar first showed 25, 50, 75 and 99 or more, in ms into the stage (-1: never).
    QString quarters() const
    {
        return QStringLiteral("%1 / %2 / %3 / %4")
            .arg(m_quarterMs[1])
            .arg(m_quarterMs[2])
            .arg(m_quarterMs[3])
            .arg(m_quarterMs[4]);
    }

private:
    qint64 m_stopAfterMs;
    bool m_compressing = false;
    bool m_cancelled = false;
    QElapsedTimer m_stage;
    QElapsedTimer m_sinceStop;
    qint64 m_quarterMs[5] = {-1, -1, -1, -1, -1};
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int registrations = 1000000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--registrations") == 0) {
            registrations = std::atoi(argv[i + 1]);
        }
    }

    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    EnsureSchema(folder);
    Connection connection;
    QString error;
    if (!connection.open(folder, &error)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(error));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    if (!BenchData::Generate(connection.lease().get(), {registrations})) {
        std::fprintf(stderr, "generating the registrations failed\n");
        return 1;
    }
    std::printf("registrations: %d (generated in %.1f s)\n", registrations,
                timer.elapsed() / 1000.0);

    AnswerRecorder progress;
    const QString ours = folder + QStringLiteral("regs.xlsx");
    resetPeak();
    const long rssBefore = statusKb("VmRSS");
    timer.restart();
    progress.start();
    const WorkbookResult result = WriteRegsWorkbook(
        connection, ours, {QStringLiteral("Список регистраций"), QString()}, progress);
    progress.finish();
    const double oursSeconds = timer.elapsed() / 1000.0;
    const long peak = statusKb("VmHWM");
    if (!result.ok()) {
        std::fprintf(stderr, "WriteRegsWorkbook: %s\n", qPrintable(result.error));
        return 1;
    }

    const QString bare = folder + QStringLiteral("bare.xlsx");
    timer.restart();
    if (!writeBare(bare, folder, registrations)) {
        std::fprintf(stderr, "the bare loop failed\n");
        return 1;
    }
    const double bareSeconds = timer.elapsed() / 1000.0;

    std::printf("WriteRegsWorkbook: %.2f s, %.1f MB\n", oursSeconds,
                QFileInfo(ours).size() / 1048576.0);
    std::printf("bare libxlsxwriter loop: %.2f s, %.1f MB\n", bareSeconds,
                QFileInfo(bare).size() / 1048576.0);
    std::printf("ratio: %.3f (goal <= 1.1)\n", oursSeconds / bareSeconds);
    std::printf("VmHWM growth while writing: %.1f MB (goal < 50 MB)\n",
                (peak - rssBefore) / 1024.0);
    std::printf("longest time the window would not answer, ms (goal < 250): %s\n",
                progress.summary().c_str());

    CompressionWatch watched(-1);
    WriteRegsWorkbook(connection, ours, {QStringLiteral("Список регистраций"), QString()}, watched);
    std::printf("compression stage: %.2f s; bar first at 25/50/75/99, ms: %s\n",
                watched.stageMs() / 1000.0, qPrintable(watched.quarters()));
    CompressionWatch stopped(1000);
    const WorkbookResult stop =
        WriteRegsWorkbook(connection, folder + QStringLiteral("stopped.xlsx"),
                          {QStringLiteral("Список регистраций"), QString()}, stopped);
    std::printf("stop 1 s into the compression: job ended %lld ms after the stop (%s; goal < "
                "1000)\n",
                stopped.sinceStopMs(), stop.cancelled ? "stopped" : "not stopped");
    return 0;
}
