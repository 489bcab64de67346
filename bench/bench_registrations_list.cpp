// The registrations list over a million rows: how soon the first screen shows after a refresh,
// how soon a jump to the end and random scrolling show, and how much memory the list adds.
// For comparison, the same table through QSqlQueryModel, which keeps every row it fetched.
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
#include <ctime>
#include <iterator>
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

// A working shift's registrations: a few scales units, operators and goods, one weighing
// every few seconds, weights scattered around the target.
bool fill(Connection& connection, int rows)
{
    static const char* const operators[] = {
        "Иванова Мария Петровна",      "Петров Сергей Николаевич", "Сидорова Анна Викторовна",
        "Кузнецов Игорь Олегович",     "Смирнова Ольга Ивановна",  "Васильев Дмитрий Юрьевич",
        "Николаева Татьяна Сергеевна", "Фёдоров Алексей Павлович",
    };
    static const struct {
        const char* code;
        const char* name;
        int targetGr;
        int tareGr;
    } goods[] = {
        {"1042", "Сыр «Российский» 45%, брусок 200 г", 200, 4},
        {"1043", "Сыр «Гауда» 48%, нарезка 150 г", 150, 6},
        {"2101", "Творог 9%, пачка 180 г", 180, 5},
        {"3307", "Колбаса «Докторская» вареная, батон 500 г", 500, 12},
        {"3310", "Сосиски «Молочные», упаковка 450 г", 450, 15},
        {"4005", "Печенье овсяное весовое, лоток 300 г", 300, 20},
        {"5120", "Филе куриное охлажденное, лоток 800 г", 800, 25},
        {"6001", "Конфеты «Ассорти», коробка 250 г", 250, 30},
    };
    const Connection::Lease lease = connection.lease();
    sqlite3* db = lease.get();
    sqlite3_stmt* insert = nullptr;
    const char* sql =
        "INSERT INTO reportTable (regId, number, datetime, scalesCode, operatorCode, operatorName, "
        "packCode, packName, weightGr, minGr, maxGr, tareGr, weightKg, minKg, maxKg, tareKg) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, sql, -1, &insert, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "fill: %s\n", sqlite3_errmsg(db));
        return false;
    }
    std::mt19937 random(20240315);
    std::normal_distribution<double> scatter(0.0, 4.0);
    const time_t start = 1710489600; // 2024-03-15 08:00:00 UTC
    char when[32];
    char weight[16];
    char minimum[16];
    char maximum[16];
    char tare[16];
    char scales[8];
    char operatorCode[8];
    const auto kg = [](char* out, int grams) {
        std::snprintf(out, 16, "%d,%03d", grams / 1000, grams % 1000);
    };
    bool ok = true;
    for (int row = 0; ok && row < rows; ++row) {
        const int unit = row % 5;
        const int shiftOperator = (row / 5000 + unit) % static_cast<int>(std::size(operators));
        const auto& pack = goods[(row / 2000 + unit) % static_cast<int>(std::size(goods))];
        const time_t moment = start + row / 5 * 7 + unit;
        tm parts{};
        gmtime_r(&moment, &parts);
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &parts);
        const int minGr = pack.targetGr - pack.targetGr / 50;
        const int maxGr = pack.targetGr + pack.targetGr / 25;
        const int weightGr = pack.targetGr + static_cast<int>(scatter(random));
        kg(weight, weightGr);
        kg(minimum, minGr);
        kg(maximum, maxGr);
        kg(tare, pack.tareGr);
        std::snprintf(scales, sizeof scales, "%d", 10231 + unit);
        std::snprintf(operatorCode, sizeof operatorCode, "%d", shiftOperator + 1);

        sqlite3_bind_int64(insert, 1, row / 5 + 1);
        sqlite3_bind_int64(insert, 2, row / 5 % 10000 + 1);
        sqlite3_bind_text(insert, 3, when, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, scales, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, operatorCode, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, operators[shiftOperator], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 7, pack.code, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 8, pack.name, -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 9, weightGr);
        sqlite3_bind_int(insert, 10, minGr);
        sqlite3_bind_int(insert, 11, maxGr);
        sqlite3_bind_int(insert, 12, pack.tareGr);
        sqlite3_bind_text(insert, 13, weight, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 14, minimum, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 15, maximum, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 16, tare, -1, SQLITE_STATIC);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (!ok || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "fill: %s\n", sqlite3_errmsg(db));
        return false;
    }
    return true;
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
    if (!fill(connection, kRows)) {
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
