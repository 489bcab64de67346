// The fill-control view against the goods report on the same registrations, the growth of the
// peak memory while the view is built, and the chart data of one goods item that carries a
// tenth of the registrations:
//
//   bench_fill_control [--registrations N] [--repeat N] [--keep DIR] [--no-map]
//
// The registrations are those of bench_reports (a thousand goods, a hundred operators) except
// that every tenth one is of goods code 1; every goods code is given a nominal, so that every
// row is judged. With --keep the database file stays in DIR, and a later run with the same DIR
// uses it again instead of generating the data anew. --no-map reads the file without a memory
// map, for comparison: the passes map it, and its pages then count in the peak memory.
//
// Goals: the view within 0.5 s and 1.2 times the goods report, its peak memory growth under
// 50 MB; the charts of the heavy item drawn within 100 ms, of which this measures the data
// (histogram bins and the decimated run series). Figures are printed, never judged.
#include "app/sheets/FillControlCharts.h"
#include "control/FillCharts.h"
#include "control/FillControl.h"
#include "export/FillControlWorkbook.h"
#include "reports/SummaryReports.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/TableList.h"
#include "support/BenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

namespace {

constexpr int kHeavyEvery = 10;
constexpr const char* kHeavyCode = "1";

// The shortest of `repeat` runs, in seconds.
double best(int repeat, const std::function<void()>& run)
{
    double shortest = std::numeric_limits<double>::max();
    for (int index = 0; index < repeat; ++index) {
        QElapsedTimer timer;
        timer.start();
        run();
        shortest = std::min(shortest, static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    return shortest;
}

// Every goods code of the catalogue gets a nominal a little above its lower limit, so that
// some items conform and others do not.
bool setNominals(sqlite3* db)
{
    return BenchData::exec(db, "INSERT OR REPLACE INTO packNominal (code, nominalGr) "
                               "SELECT code, CAST(minGr AS INTEGER) + 5 FROM packTable");
}

// Records the stretches without a progress call and, at every call, the resident anonymous
// memory: its peak is the memory the job allocated, apart from the file pages it maps.
class SamplingProgress : public GapRecorder {
public:
    void BeginProgress(int total, const QString& caption) override
    {
        sample();
        GapRecorder::BeginProgress(total, caption);
    }
    void StepProgress() override
    {
        sample();
        GapRecorder::StepProgress();
    }
    void AdvanceProgress(int completed) override
    {
        sample();
        GapRecorder::AdvanceProgress(completed);
    }
    void EndProgress() override
    {
        sample();
        GapRecorder::EndProgress();
    }

    long peakAnonKb() const { return m_peakAnonKb; }

private:
    void sample() { m_peakAnonKb = std::max(m_peakAnonKb, statusKb("RssAnon")); }

    long m_peakAnonKb = 0;
};

void printLoad(const char* when)
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    const QByteArray load =
        loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().trimmed() : QByteArray("?");
    std::printf("Load average %s: %s\n", when, load.constData());
}

} // namespace

int main(int argc, char** argv)
{
    // Before SQLite starts: a zero limit turns every memory map of the process off.
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--no-map") == 0) {
            sqlite3_config(SQLITE_CONFIG_MMAP_SIZE, sqlite3_int64(0), sqlite3_int64(0));
        }
    }
    // The charts are drawn as in the window, without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QStringList arguments = application.arguments();
    BenchData::RegistrationSet set;
    set.registrations = intOption(arguments, QStringLiteral("--registrations"), 1'000'000);
    set.heavyEvery = kHeavyEvery;
    const int repeat = std::max(1, intOption(arguments, QStringLiteral("--repeat"), 5));
    BenchDatabase database;
    if (!database.open(arguments)) {
        return 1;
    }
    Connection& connection = database.connection();
    const QString& file = database.file();
    const bool reuse = database.reused();
    const Connection::Lease lease = connection.lease();
    sqlite3* db = lease.get();
    if (reuse) {
        std::printf("Using %s\n", qPrintable(file));
    } else {
        std::printf("Generating %d registrations (%d goods, %d operators, every %dth of goods "
                    "code %s) in %s...\n",
                    set.registrations, BenchData::kGoods, BenchData::kOperators, kHeavyEvery,
                    kHeavyCode, qPrintable(file));
        std::fflush(stdout);
        if (!BenchData::Generate(db, set)) {
            return 1;
        }
    }
    if (!setNominals(db)) {
        return 1;
    }
    std::printf("Database file: %.1f MB, %lld registrations; best of %d runs each\n",
                static_cast<double>(QFileInfo(file).size()) / 1e6,
                static_cast<long long>(
                    connection.count(QStringLiteral("SELECT COUNT(*) AS cnt FROM reportTable"))),
                repeat);
    printLoad("before");

    TableList goods(connection, QStringLiteral("packTable"), {{"code", ""}, {"name", ""}});
    TableList operators(connection, QStringLiteral("operatorTable"), {{"code", ""}, {"name", ""}});
    NoProgress progress;
    const QString all = QStringLiteral("<Все>");

    // The goods report reads the same pages: one run first, so that nothing below pays for
    // the page cache. Memory comes first, while the heap holds nothing of earlier runs.
    SummaryReportResult report = BuildGoodsReport(connection, goods, operators, all, progress);
    std::printf("\n");
    // The peak while each is built and its result held, as the window holds it. Pages of the
    // database file read through a memory map count in the peak as well: the resident growth
    // after the run tells them apart from the memory the job allocated.
    const auto memory = [&](const char* what, const std::function<void(Progress&)>& run) {
        malloc_trim(0); // what earlier runs freed goes back, so that growth is this run's
        const bool peakReset = resetPeakMemory();
        const long rssBefore = statusKb("VmRSS");
        const long hwmBefore = statusKb("VmHWM");
        const long anonBefore = statusKb("RssAnon");
        SamplingProgress sampling;
        sampling.start();
        run(sampling);
        const long hwmAfter = statusKb("VmHWM");
        const long anonAfter = statusKb("RssAnon");
        std::printf(
            "%s:\n  VmHWM growth %.1f MB%s; anonymous memory: peak at the progress "
            "calls %+.1f MB, held after the run %+.1f MB; longest stretch without a "
            "progress call %.1f ms\n",
            what, static_cast<double>(hwmAfter - (peakReset ? rssBefore : hwmBefore)) / 1024.0,
            peakReset ? "" : " (peak not reset: growth over the earlier peak)",
            static_cast<double>(std::max(sampling.peakAnonKb(), anonAfter) - anonBefore) / 1024.0,
            static_cast<double>(anonAfter - anonBefore) / 1024.0, sampling.longestGapMs());
    };
    memory("goods report", [&](Progress& gaps) {
        report = BuildGoodsReport(connection, goods, operators, all, gaps);
    });
    FillControlResult view;
    memory("fill-control view (goal < 50 MB)", [&](Progress& gaps) {
        view = BuildFillControl(connection, goods, operators, all, gaps);
    });
    if (!view.ok()) {
        std::fprintf(stderr, "fill-control view failed: %s\n", qPrintable(view.error));
        return 1;
    }

    std::printf("\n");
    const double cpuBefore = cpuSeconds();
    const double reportSeconds = best(
        repeat, [&] { report = BuildGoodsReport(connection, goods, operators, all, progress); });
    const double reportCpu = (cpuSeconds() - cpuBefore) / repeat;
    if (!report.ok()) {
        std::fprintf(stderr, "goods report failed: %s\n", qPrintable(report.error));
        return 1;
    }
    qint64 viewRows = 0;
    const double viewCpuBefore = cpuSeconds();
    const double viewSeconds = best(repeat, [&] {
        // The rows go at once, so that every run starts from the same memory.
        const FillControlResult built =
            BuildFillControl(connection, goods, operators, all, progress);
        viewRows = static_cast<qint64>(built.rows.size());
    });
    const double viewCpu = (cpuSeconds() - viewCpuBefore) / repeat;

    std::printf("%-44s %8.3f s  (cpu %.3f s per run, %lld rows)\n", "goods report, <Все>",
                reportSeconds, reportCpu, static_cast<long long>(report.rows));
    std::printf("%-44s %8.3f s  (cpu %.3f s per run, %lld rows)  goal <= 0.5 s\n",
                "fill-control view, <Все>", viewSeconds, viewCpu, static_cast<long long>(viewRows));
    std::printf("%-44s %8.2fx  goal <= 1.2x\n", "view / goods report", viewSeconds / reportSeconds);

    const auto heavy = std::find_if(view.rows.begin(), view.rows.end(), [](const FillRow& row) {
        return row.code == QLatin1String(kHeavyCode);
    });
    if (heavy == view.rows.end()) {
        std::fprintf(stderr, "goods code %s has no registrations\n", kHeavyCode);
        return 1;
    }
    FillCharts::Histogram histogram;
    FillCharts::RunChart run;
    const int chartRepeat = std::max(repeat, 20);
    const double binSeconds =
        best(chartRepeat, [&] { histogram = FillCharts::Bin(*heavy, *view.samples); });
    const double runSeconds =
        best(chartRepeat, [&] { run = FillCharts::Run(*heavy, *view.samples); });
    std::printf("\ncharts of goods code %s (%lld registrations), best of %d:\n", kHeavyCode,
                static_cast<long long>(heavy->group.count()), chartRepeat);
    std::printf("%-44s %8.2f ms  (%zu bins of %d g)\n", "  FillCharts::Bin", binSeconds * 1e3,
                histogram.counts.size(), histogram.widthGr);
    std::printf("%-44s %8.2f ms  (%lld points, %lld of the running mean)\n", "  FillCharts::Run",
                runSeconds * 1e3, static_cast<long long>(run.weights.size()),
                static_cast<long long>(run.runningMean.size()));
    std::printf("%-44s %8.2f ms\n", "  chart data together", (binSeconds + runSeconds) * 1e3);
    // The two charts made and painted as the window shows them, offscreen at their usual size.
    FillControlCharts charts(nullptr);
    charts.resize(360, 420);
    QImage canvas(charts.size(), QImage::Format_ARGB32);
    const double drawSeconds = best(chartRepeat, [&] {
        charts.showRow(&*heavy, *view.samples);
        charts.render(&canvas);
    });
    std::printf("%-44s %8.2f ms  goal <= 100 ms\n", "  charts made and drawn", drawSeconds * 1e3);

    const QString workbook = database.folder() + QStringLiteral("fill-control.xlsx");
    WorkbookResult saved;
    const double workbookSeconds = best(repeat, [&] {
        saved = WriteFillControlWorkbook(
            view.rows, workbook,
            {QStringLiteral("Контроль фасовки"), QStringLiteral("Оператор: ") + all}, progress);
    });
    if (!saved.ok()) {
        std::fprintf(stderr, "workbook failed: %s\n", qPrintable(saved.error));
        return 1;
    }
    QFile::remove(workbook);
    std::printf("\n%-44s %8.1f ms  (%lld rows)\n", "WriteFillControlWorkbook of the view",
                workbookSeconds * 1e3, static_cast<long long>(view.rows.size()));
    printLoad("after");
    return 0;
}
