// The registrations list over a million rows: how soon the first screen shows after a refresh,
// how soon a jump to the end and random scrolling show, and how much memory the list adds.
// For comparison, the same table through QSqlQueryModel, which keeps every row it fetched. The
// registrations are those of bench_reports.
#include "reports/RegistrationsModel.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>
#include <random>

namespace {

constexpr int kRows = 1'000'000;
constexpr int kScreenRows = 40; // a full-height grid on a large monitor
constexpr int kScrollJumps = 10;
constexpr int kGapEvery = 1000; // the gapped layout deletes every n-th key
constexpr int kFreshListIterations = 20;

Connection* g_connection = nullptr;

// Resident memory with freed heap handed back first, so growth measured from it is real.
double residentMb()
{
    malloc_trim(0);
    return statusKb("VmRSS") / 1024.0;
}

// Asks every cell of rows [first, first + kScreenRows) for its text, as a grid paints them.
void showScreen(const QAbstractItemModel& model, int first)
{
    for (int row = first; row < first + kScreenRows && row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            QVariant value = model.data(model.index(row, column));
            benchmark::DoNotOptimize(value);
        }
    }
}

// Memory first, before the timings churn the heap: the list after a refresh, a first screen,
// the last screen and enough random screens to fill its whole page cache.
void ModelMemory(benchmark::State& state)
{
    for (auto _ : state) {
        const double before = residentMb();
        QElapsedTimer timer;
        timer.start();
        auto* model = new RegistrationsModel(*g_connection);
        model->refresh();
        showScreen(*model, 0);
        showScreen(*model, model->rowCount() - kScreenRows);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> position(0, model->rowCount() - kScreenRows);
        for (int jump = 0; jump < 4 * RegistrationsModel::kCachedPages; ++jump) {
            showScreen(*model, position(random));
        }
        state.SetIterationTime(timer.elapsed() / 1000.0);
        state.counters["rows"] = model->rowCount();
        state.counters["rss_growth_MB"] = residentMb() - before;
        delete model;
    }
}

void RefreshAndFirstScreen(benchmark::State& state)
{
    for (auto _ : state) {
        RegistrationsModel model(*g_connection);
        model.refresh();
        showScreen(model, 0);
    }
}

void JumpToLast(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        RegistrationsModel model(*g_connection);
        model.refresh();
        showScreen(model, 0);
        state.ResumeTiming();
        showScreen(model, model.rowCount() - kScreenRows);
    }
}

// Ten screens at random positions, each far from the others, so every one reads a page.
void ScrollRandomPositions(benchmark::State& state)
{
    std::mt19937 random(11);
    for (auto _ : state) {
        state.PauseTiming();
        RegistrationsModel model(*g_connection);
        model.refresh();
        std::uniform_int_distribution<int> position(0, model.rowCount() - kScreenRows);
        state.ResumeTiming();
        for (int jump = 0; jump < kScrollJumps; ++jump) {
            showScreen(model, position(random));
        }
    }
}

// Keys with gaps (every kGapEvery-th row deleted) make the list keep a vector of keys.
void GappedKeys(benchmark::State& state)
{
    Connection& connection = *g_connection;
    const Connection::Lease lease = connection.lease();
    sqlite3* db = lease.get();
    const QByteArray remove =
        QByteArray("DELETE FROM reportTable WHERE id % ") + QByteArray::number(kGapEvery) + " = 0";
    sqlite3_exec(db, remove.constData(), nullptr, nullptr, nullptr);
    const double before = residentMb();
    {
        RegistrationsModel model(connection);
        for (auto _ : state) {
            model.refresh();
            showScreen(model, 0);
            showScreen(model, model.rowCount() - kScreenRows);
        }
        state.counters["rows"] = model.rowCount();
        state.counters["rss_growth_MB"] = residentMb() - before;
    }
    // The deleted rows come back under their old keys, for the comparison that follows.
    const QByteArray restore = QByteArray("INSERT INTO reportTable SELECT id + 1, regId, number, "
                                          "datetime, scalesCode, operatorCode, operatorName, "
                                          "packCode, packName, weightGr, minGr, maxGr, tareGr, "
                                          "weightKg, minKg, maxKg, tareKg FROM reportTable WHERE "
                                          "(id + 1) % ") +
                               QByteArray::number(kGapEvery) + " = 0";
    sqlite3_exec(db, restore.constData(), nullptr, nullptr, nullptr);
}

// QSqlQueryModel: the first screen is quick, but reaching the last row fetches and keeps all.
void QueryModelComparison(benchmark::State& state)
{
    for (auto _ : state) {
        const double before = residentMb();
        QElapsedTimer timer;
        timer.start();
        double firstScreenMs = 0;
        int rows = 0;
        {
            QSqlQueryModel model;
            model.setQuery(QStringLiteral("SELECT regId, number, datetime, scalesCode, "
                                          "operatorCode, operatorName, packCode, packName, "
                                          "weightKg, minKg, maxKg, tareKg FROM reportTable "
                                          "ORDER BY id"),
                           g_connection->database());
            showScreen(model, 0);
            firstScreenMs = timer.nsecsElapsed() / 1e6;
            while (model.canFetchMore()) {
                model.fetchMore();
            }
            showScreen(model, model.rowCount() - kScreenRows);
            rows = model.rowCount();
            state.counters["rss_growth_MB"] = statusKb("VmRSS") / 1024.0 - before;
        }
        state.SetIterationTime(timer.elapsed() / 1000.0);
        state.counters["rows"] = rows;
        state.counters["first_screen_ms"] = firstScreenMs;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    if (!EnsureSchema(folder).opened) {
        std::fprintf(stderr, "cannot create the database in %s\n", qPrintable(folder));
        return 1;
    }
    Connection connection;
    QString error;
    if (!connection.open(folder, &error)) {
        std::fprintf(stderr, "cannot open the database: %s\n", qPrintable(error));
        return 1;
    }
    g_connection = &connection;
    QElapsedTimer timer;
    timer.start();
    if (!BenchData::Generate(connection.lease().get(), {kRows})) {
        return 1;
    }
    std::printf("reportTable: %d rows, file %.0f MB, filled in %.1f s\n", kRows,
                QFile(folder + QString::fromLatin1(Connection::kFileName)).size() / 1048576.0,
                timer.elapsed() / 1000.0);

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("RegistrationsModel/memory", ModelMemory)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RegistrationsModel/refresh_and_first_screen",
                                 RefreshAndFirstScreen)
        ->Unit(benchmark::kMillisecond);
    // These two refresh a fresh list outside the timing in every iteration: a fixed count
    // keeps the run short.
    benchmark::RegisterBenchmark("RegistrationsModel/jump_to_last", JumpToLast)
        ->Iterations(kFreshListIterations)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RegistrationsModel/scroll_10_random_screens",
                                 ScrollRandomPositions)
        ->Iterations(kFreshListIterations)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RegistrationsModel/gapped_refresh_first_and_last", GappedKeys)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("QSqlQueryModel/first_screen_then_fetch_all", QueryModelComparison)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peak resident memory: %.0f MB\n", statusKb("VmHWM") / 1024.0);
    g_connection = nullptr;
    return 0;
}
