#pragma once

// What the benchmark programs share: progress displays that show nothing (two of them measure
// how long the window would not answer), the CPU time of the process and its memory figures
// from /proc, and a generator of catalogues and registrations.
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/Progress.h"
#include "text/KilogramText.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// A progress display that shows nothing but measures the stretches without a progress call,
// when the window would not answer: from the job's start to the first call, the longest
// between two calls while it works (and in which stage), up to its last call and from there to
// its end.
class GapRecorder : public Progress {
public:
    void LockPages(bool) override {}
    void BeginProgress(int, const QString& caption) override
    {
        note();
        m_stage = caption;
    }
    void StepProgress() override { note(); }
    void AdvanceProgress(int) override { note(); }
    void KeepAnswering() override { note(); }
    void EndProgress() override
    {
        m_toEnd = m_clock.nsecsElapsed();
        m_clock.start();
    }

    void start() { m_clock.start(); }
    // "before-first working (its stage) to-last after-last", in milliseconds.
    std::string finish() const
    {
        char line[256];
        std::snprintf(line, sizeof line, "%.1f %.1f (%s) %.1f %.1f", milliseconds(m_beforeFirst),
                      milliseconds(m_working), m_workingStage.toUtf8().constData(),
                      milliseconds(m_toEnd), milliseconds(m_clock.nsecsElapsed()));
        return line;
    }

    double longestGapMs() const { return milliseconds(m_working); }
    QString longestGapStage() const { return m_workingStage; }

private:
    static double milliseconds(qint64 nanoseconds)
    {
        return static_cast<double>(nanoseconds) / 1e6;
    }

    void note()
    {
        const qint64 gap = m_clock.nsecsElapsed();
        if (m_first) {
            m_beforeFirst = gap;
            m_first = false;
        } else if (gap > m_working) {
            m_working = gap;
            m_workingStage = m_stage;
        }
        m_clock.start();
    }

    QElapsedTimer m_clock;
    bool m_first = true;
    qint64 m_beforeFirst = 0;
    qint64 m_working = 0;
    qint64 m_toEnd = 0;
    QString m_stage;
    QString m_workingStage;
};

// A progress display that shows nothing but lets the events through as the window's does
// (ProgressPanel: when a stage begins, at a stage's last step, and otherwise in a step or a call
// to keep answering at most every 50 ms), and measures how long the window would not answer: a
// timer ticks every kTickMs in this thread's event loop, which runs only in those calls and in the
// nested loop of a long call aside (Aside), and the figures are the stretches between its ticks.
// Aside runs no loop without an application object: the program must make one.
class AnswerRecorder : public Progress {
public:
    static constexpr int kTickMs = 5;

    AnswerRecorder()
    {
        m_ticks.setTimerType(Qt::PreciseTimer);
        m_ticks.setInterval(kTickMs);
        QObject::connect(&m_ticks, &QTimer::timeout, [this] { tick(); });
    }

    void LockPages(bool) override {}
    void BeginProgress(int total, const QString& caption) override
    {
        m_total = std::max(0, total);
        m_completed = 0;
        noteCall();
        m_stages.push_back({m_lastCall, caption});
        // The panel is painted before the stage's work begins.
        letEventsThrough();
    }
    void StepProgress() override { advanceTo(m_completed + 1); }
    void AdvanceProgress(int completed) override { advanceTo(completed); }
    void KeepAnswering() override
    {
        noteCall();
        keepAnswering();
    }
    void EndProgress() override {}

    // The job begins; until now the window's loop was answering.
    void start()
    {
        m_clock.start();
        m_lastTick = 0;
        m_ticks.start();
    }
    // The job has ended and the window's loop answers again.
    void finish()
    {
        tick();
        m_ticks.stop();
    }

    // "longest (its stage); stage longest, ..." in milliseconds, the stages in the order they
    // came. A stretch counts in the stage that held the most of it: before the first progress
    // call, a stage from its BeginProgress on, or the job's close (its commit) after the last
    // progress call.
    std::string summary() const
    {
        std::vector<std::pair<QString, qint64>> stages;
        const Stretch* longest = nullptr;
        for (const Stretch& stretch : m_stretches) {
            const QString stage = stageOf(stretch);
            const auto known =
                std::find_if(stages.begin(), stages.end(),
                             [&stage](const auto& seen) { return seen.first == stage; });
            if (known == stages.end()) {
                stages.emplace_back(stage, stretch.length());
            } else {
                known->second = std::max(known->second, stretch.length());
            }
            if (longest == nullptr || stretch.length() > longest->length()) {
                longest = &stretch;
            }
        }
        if (longest == nullptr) {
            return "no ticks";
        }
        QString text = QStringLiteral("%1 (%2);")
                           .arg(milliseconds(longest->length()), 0, 'f', 1)
                           .arg(stageOf(*longest));
        for (const auto& [stage, length] : stages) {
            text += QStringLiteral(" %1 %2,").arg(stage).arg(milliseconds(length), 0, 'f', 1);
        }
        text.chop(1);
        return text.toStdString();
    }

private:
    // Times in nanoseconds from start().
    struct Stretch {
        qint64 from = 0;
        qint64 to = 0;
        qint64 length() const { return to - from; }
    };
    struct Stage {
        qint64 from = 0;
        QString caption;
    };

    static double milliseconds(qint64 nanoseconds)
    {
        return static_cast<double>(nanoseconds) / 1e6;
    }

    void advanceTo(int completed)
    {
        m_completed = std::clamp(completed, 0, m_total);
        noteCall();
        if (m_completed == m_total) {
            letEventsThrough();
            return;
        }
        keepAnswering();
    }
    void keepAnswering()
    {
        if (!m_sinceEvents.isValid() || m_sinceEvents.elapsed() >= 50) {
            letEventsThrough();
        }
    }
    void letEventsThrough()
    {
        QCoreApplication::processEvents();
        m_sinceEvents.start();
    }
    void noteCall() { m_lastCall = m_clock.nsecsElapsed(); }
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_stretches.push_back({m_lastTick, now});
        m_lastTick = now;
    }

    QString stageOf(const Stretch& stretch) const
    {
        QString best;
        qint64 bestOverlap = std::numeric_limits<qint64>::min();
        const auto consider = [&](qint64 from, qint64 to, const QString& stage) {
            const qint64 overlap = std::min(to, stretch.to) - std::max(from, stretch.from);
            if (overlap > bestOverlap) {
                bestOverlap = overlap;
                best = stage;
            }
        };
        const qint64 end = std::numeric_limits<qint64>::max();
        if (m_lastCall < 0) {
            consider(0, end, QStringLiteral("before the first progress call"));
            return best;
        }
        qint64 from = 0;
        QString stage = QStringLiteral("before the first progress call");
        for (const Stage& next : m_stages) {
            consider(from, next.from, stage);
            from = next.from;
            stage = next.caption;
        }
        consider(from, m_lastCall, stage);
        consider(m_lastCall, end, QStringLiteral("after the last progress call"));
        return best;
    }

    QTimer m_ticks;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceEvents;
    int m_total = 0;
    int m_completed = 0;
    qint64 m_lastTick = 0;
    qint64 m_lastCall = -1;
    std::vector<Stage> m_stages;
    std::vector<Stretch> m_stretches;
};

// User plus system time of the process (all threads) so far, in seconds: on a busy machine
// it tells what the work costs when the wall clock also counts other programs.
inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), -1 when missing.
inline long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

// Resets the peak resident memory (VmHWM) to the present one, so that the peak read after a
// job is the job's own; false where the kernel does not allow it.
inline bool resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// A whole-number option ("--repeat 3"); `fallback` when it is not given.
inline int intOption(const QStringList& arguments, const QString& name, int fallback)
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : fallback;
}

// Opens the database of `folder`, making the file and its tables when missing; false, the
// reason printed.
inline bool openDatabase(Connection& connection, const QString& folder)
{
    EnsureSchema(folder);
    QString error;
    if (!connection.open(folder, &error)) {
        std::fprintf(stderr, "cannot open the database: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// The database of a benchmark over reportTable: in the folder of "--keep DIR" when given, where
// a later run finds it again, else in a temporary folder.
class BenchDatabase {
public:
    // Opens it (making the folder and the tables when missing); false, the reason printed.
    bool open(const QStringList& arguments)
    {
        const qsizetype keepAt = arguments.indexOf(QStringLiteral("--keep"));
        const bool kept = keepAt >= 0 && keepAt + 1 < arguments.size();
        m_folder = kept ? arguments[keepAt + 1] : m_temporary.path();
        QDir().mkpath(m_folder);
        m_folder = QDir(m_folder).absolutePath() + QLatin1Char('/');
        m_file = m_folder + QString::fromLatin1(Connection::kFileName);
        m_reused = keepAt >= 0 && QFileInfo::exists(m_file);
        return openDatabase(m_connection, m_folder);
    }

    Connection& connection() { return m_connection; }
    const QString& folder() const { return m_folder; }
    const QString& file() const { return m_file; }
    // Whether an earlier run left the data there, to be used as they are.
    bool reused() const { return m_reused; }

private:
    QTemporaryDir m_temporary;
    QString m_folder;
    QString m_file;
    bool m_reused = false;
    Connection m_connection;
};

// The catalogues and registrations of the report benchmarks, the same on every run and
// every machine.
namespace BenchData {

inline constexpr int kGoods = 1000;
inline constexpr int kOperators = 100;

// splitmix64.
class Random {
public:
    explicit Random(std::uint64_t seed = 20240315) : m_state(seed) {}
    std::uint64_t next()
    {
        m_state += 0x9e3779b97f4a7c15ULL;
        std::uint64_t value = m_state;
        value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
        value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
        return value ^ (value >> 31);
    }
    int below(int limit) { return static_cast<int>(next() % static_cast<std::uint64_t>(limit)); }

private:
    std::uint64_t m_state;
};

// The catalogues' names; the registrations carry the same texts.
inline std::string goodsText(int code)
{
    return "Товар " + std::to_string(code);
}
inline std::string operatorText(int code)
{
    return "Оператор " + std::to_string(code);
}
inline QString goodsName(int code)
{
    return QString::fromStdString(goodsText(code));
}
inline QString operatorName(int code)
{
    return QString::fromStdString(operatorText(code));
}

inline bool exec(sqlite3* db, const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), message ? message : "?");
        sqlite3_free(message);
        return false;
    }
    return true;
}

struct RegistrationSet {
    int registrations = 1'000'000;
    // Every heavyEvery-th registration is of goods code 1, the others of the remaining codes,
    // so that one item carries that share of the set; 0 spreads all over the catalogue.
    int heavyEvery = 0;
};

// One registration with its texts as reportTable keeps them; an empty code has an empty name.
struct Registration {
    int regId = 0;
    int number = 0;
    std::string date, scalesCode, operatorCode, operatorName, packCode, packName;
    int weightGr = 0, minGr = 0, maxGr = 0, tareGr = 0;
};

// Registrations as the units report them, one after another: every operator works at his own
// pace (5 to 90 s between weighings, from 06:00 of the first day on), the rows of all operators
// interleaved; about 1% of the rows have no goods code, 1% a goods code missing from the
// catalogue, and as many the same for the operator. Computed on the fly, so that a yardstick
// can write the same values without reading them back.
class Registrations {
public:
    explicit Registrations(int heavyEvery = 0)
        : m_heavyEvery(heavyEvery), m_clock(kOperators + 11, 6 * 3600)
    {
    }

    // The next registration; valid until the next call.
    const Registration& next()
    {
        const int index = m_index++;
        const int goodsDraw = m_random.below(100);
        int goods = goodsDraw == 0     ? 0
                    : goodsDraw == 1   ? kGoods + 1 + m_random.below(100)
                    : m_heavyEvery > 0 ? 2 + m_random.below(kGoods - 1)
                                       : 1 + m_random.below(kGoods);
        if (m_heavyEvery > 0 && index % m_heavyEvery == 0) {
            goods = 1;
        }
        const int operatorDraw = m_random.below(100);
        const int who = operatorDraw == 0   ? 0
                        : operatorDraw == 1 ? kOperators + 1 + m_random.below(10)
                                            : 1 + m_random.below(kOperators);
        qint64& second = m_clock[static_cast<std::size_t>(who)];
        second += 5 + m_random.below(86);
        const qint64 day = 1 + second / 86400 % 28;
        char date[48];
        std::snprintf(date, sizeof date, "2024-03-%02lld %02lld:%02lld:%02lld", day,
                      second / 3600 % 24, second / 60 % 60, second % 60);
        Registration& row = m_row;
        row.regId = index + 1;
        row.number = index + 1;
        row.date = date;
        row.scalesCode = "10" + std::to_string(123 + index % 3);
        row.operatorCode = who == 0 ? std::string() : std::to_string(who);
        row.operatorName = who == 0 ? std::string() : operatorText(who);
        row.packCode = goods == 0 ? std::string() : std::to_string(goods);
        row.packName = goods == 0 ? std::string() : goodsText(goods);
        row.minGr = 200 + std::max(goods, 1) % 19 * 50;
        row.maxGr = row.minGr + 10 + std::max(goods, 1) % 41;
        row.weightGr = row.minGr - 15 + m_random.below(row.maxGr - row.minGr + 30);
        row.tareGr = 5;
        return row;
    }

private:
    int m_heavyEvery;
    int m_index = 0;
    Random m_random;
    std::vector<qint64> m_clock; // every operator's last weighing, in seconds
    Registration m_row;
};

// The catalogues, and `set.registrations` of Registrations in reportTable. Without a heavy
// item these are the registrations of bench_reports.
inline bool Generate(sqlite3* db, const RegistrationSet& set)
{
    if (!exec(db, "BEGIN")) {
        return false;
    }
    for (int code = 1; code <= kGoods; ++code) {
        const int minGr = 200 + code % 19 * 50;
        const std::string row =
            "INSERT INTO packTable (isDefault, code, name, nameLowerCase, minGr, maxGr, "
            "tareGr) VALUES (0, '" +
            std::to_string(code) + "', '" + goodsText(code) + "', '" +
            goodsName(code).toLower().toStdString() + "', '" + std::to_string(minGr) + "', '" +
            std::to_string(minGr + 10 + code % 41) + "', '5')";
        if (!exec(db, row)) {
            return false;
        }
    }
    for (int code = 1; code <= kOperators; ++code) {
        if (!exec(db, "INSERT INTO operatorTable (code, name, pin) VALUES ('" +
                          std::to_string(code) + "', '" + operatorText(code) + "', '1234')")) {
            return false;
        }
    }

    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO reportTable (regId, number, datetime, scalesCode, "
                           "operatorCode, operatorName, packCode, packName, weightGr, minGr, "
                           "maxGr, tareGr, weightKg, minKg, maxKg, tareKg) VALUES (?1, ?2, ?3, "
                           "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
                           -1, &insert, nullptr) != SQLITE_OK) {
        return false;
    }
    const auto text = [&](int column, const std::string& value) {
        sqlite3_bind_text(insert, column, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    };
    const auto kilograms = [](qint64 grams) {
        char buffer[KilogramTexts::kBufferSize];
        return std::string(buffer, KilogramTexts::Format(grams, ",", buffer));
    };
    Registrations registrations(set.heavyEvery);
    for (int index = 0; index < set.registrations; ++index) {
        const Registration& row = registrations.next();
        sqlite3_bind_int(insert, 1, row.regId);
        sqlite3_bind_int(insert, 2, row.number);
        text(3, row.date);
        text(4, row.scalesCode);
        text(5, row.operatorCode);
        text(6, row.operatorName);
        text(7, row.packCode);
        text(8, row.packName);
        sqlite3_bind_int(insert, 9, row.weightGr);
        sqlite3_bind_int(insert, 10, row.minGr);
        sqlite3_bind_int(insert, 11, row.maxGr);
        sqlite3_bind_int(insert, 12, row.tareGr);
        text(13, kilograms(row.weightGr));
        text(14, kilograms(row.minGr));
        text(15, kilograms(row.maxGr));
        text(16, kilograms(row.tareGr));
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "insert failed: %s\n", sqlite3_errmsg(db));
            sqlite3_finalize(insert);
            return false;
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    return exec(db, "COMMIT");
}

} // namespace BenchData
