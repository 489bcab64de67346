// Many units asked side by side against the same units asked one after another, in one run,
// each against one simulator process that plays every unit on loopback:
//
//   refresh of 100 units, 50 of them hanging           goal: at most 2.5 s
//   upload of 1,000 goods and 100 operators to 100
//   units, 50 ms latency per request                    goal: at most 5x the time of one unit
//   download of 20 units x 50,000 registrations,
//   200 ms latency                                      goal: at most 0.4x one after another,
//                                                       peak memory flat in the number of units
//
//   bench_units [--quick]   (--quick: skips the one-after-another refresh, about 100 s)
//
// Figures are printed, never judged.
#include "device/UnitRunner.h"
#include "exchange/Download.h"
#include "exchange/Upload.h"
#include "scales/ScalesList.h"
#include "scales/StatusRefresh.h"
#include "storage/Connection.h"
#include "storage/Database.h"
#include "storage/TableList.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// A simulator process playing `units` units; empty connections when it did not start.
class Simulator {
public:
    // Appends the unit count, the loopback address, port 0 and --no-udp to the caller's arguments,
    // then starts the simulator. It waits up to 10 s for the first line of output. If no line
    // arrives in that time, m_connections stays empty and the unit registry gets no rows.
    Simulator(int units, QStringList arguments)
    {
        arguments << QStringLiteral("--units") << QString::number(units)
                  << QStringLiteral("--address") << QStringLiteral("127.0.0.1")
                  << QStringLiteral("--port") << QStringLiteral("0") << QStringLiteral("--no-udp");
        m_process.start(QStringLiteral(KVARNEL_SCALES_SIM), arguments);
        if (!m_process.waitForReadyRead(10000)) {
            return;
        }
        // "listening http://127.0.0.1:P0 udp - units P0,P1,... upload-dir DIR"
        const QStringList words = QString::fromLatin1(m_process.readLine()).split(QLatin1Char(' '));
        const qsizetype at = words.indexOf(QStringLiteral("units"));
        const QStringList ports = at >= 0
                                      ? words.value(at + 1).split(QLatin1Char(','))
                                      : QStringList{words.value(1).section(QLatin1Char(':'), -1)};
        for (const QString& port : ports) {
            m_connections << QStringLiteral("127.0.0.1:") + port.trimmed();
        }
    }
    // Asks the process to end and waits up to 5 s for it. Each simulator in main lives in its own
    // block, so it is gone before the next block starts a new one.
    ~Simulator()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    const QStringList& connections() const { return m_connections; }

private:
    QProcess m_process;
    QStringList m_connections;
};

class Bench {
public:
    // m_folder is built from m_dir, which works only because m_dir is declared first and so
    // already exists. The constructor fills the catalogues that the upload sends: 1,000 goods with
    // codes 1 to 1000 and fixed limits of 495, 510 and 5 g, and 100 operators whose pin is 1000
    // plus their code (operator 7 gets 1007). Failing to open the database ends the whole process.
    Bench() : m_folder(m_dir.path() + QLatin1Char('/'))
    {
        EnsureSchema(m_folder);
        QString error;
        if (!m_connection.open(m_folder, &error)) {
            std::fprintf(stderr, "open: %s\n", qPrintable(error));
            std::exit(1);
        }
        // The 1,100 inserts run inside one transaction, so the commit writes them together rather
        // than one row at a time.
        m_connection.exec(QStringLiteral("BEGIN"));
        QSqlQuery goods(m_connection.database());
        goods.prepare(
            QStringLiteral("INSERT INTO packTable (isDefault, code, name, nameLowerCase, "
                           "minGr, maxGr, tareGr) VALUES (0, ?, ?, ?, '495', '510', '5')"));
        for (int item = 1; item <= 1000; ++item) {
            const QString name = QStringLiteral("Товар %1").arg(item);
            goods.addBindValue(QString::number(item));
            goods.addBindValue(name);
            goods.addBindValue(name.toLower());
            goods.exec();
        }
        QSqlQuery operators(m_connection.database());
        operators.prepare(
            QStringLiteral("INSERT INTO operatorTable (code, name, pin) VALUES (?, ?, ?)"));
        for (int person = 1; person <= 100; ++person) {
            operators.addBindValue(QString::number(person));
            operators.addBindValue(QStringLiteral("Оператор %1").arg(person));
            operators.addBindValue(QString::number(1000 + person));
            operators.exec();
        }
        m_connection.exec(QStringLiteral("COMMIT"));
    }

    // The registry holds exactly these units, every one ticked for both commands.
    void registerUnits(const QStringList& connections)
    {
        // Old units are deleted outside the transaction. m_scales is then reloaded so that the
        // next command works on exactly these connections.
        m_connection.exec(QStringLiteral("DELETE FROM scales"));
        m_connection.exec(QStringLiteral("BEGIN"));
        QSqlQuery insert(m_connection.database());
        insert.prepare(
            QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, "
                           "scalesCode, activeGoods) VALUES (1, 1, ?, 'x', '-', '<Все>')"));
        for (const QString& connection : connections) {
            insert.addBindValue(connection);
            insert.exec();
        }
        m_connection.exec(QStringLiteral("COMMIT"));
        m_scales.refresh();
    }

    double refresh()
    {
        return timed([&] { StatusRefresh::RefreshAll(m_scales, m_progress); });
    }

    // The Upload object is built before the clock starts, so only UploadCatalogues itself is
    // timed.
    double upload()
    {
        Upload upload(m_connection, m_scales, m_goods, m_operators, m_progress, m_folder);
        return timed([&] { upload.UploadCatalogues(); });
    }

    double download()
    {
        return timed([&] {
            // A new Download is made for each call. Every timed run therefore fetches the same
            // fixed range of days from scratch.
            Download(m_connection, m_scales, m_progress, m_folder)
                .DownloadRegistrations(QDate(2023, 5, 1), QDate(2023, 5, 17));
        });
    }

    // How many units were recorded online by the last command.
    int online()
    {
        // Counts the units whose isOnline text equals the online marker. The figure only means
        // something after a command has updated that column.
        return static_cast<int>(m_connection.count(
            QStringLiteral("SELECT COUNT(*) AS cnt FROM scales WHERE isOnline='В сети'")));
    }

private:
    // Runs the work once and returns its wall time in seconds, computed from nanoseconds.
    static double timed(const std::function<void()>& work)
    {
        QElapsedTimer timer;
        timer.start();
        work();
        return timer.nsecsElapsed() / 1e9;
    }

    QTemporaryDir m_dir;
    QString m_folder;
    Connection m_connection;
    ScalesList m_scales{m_connection};
    // Goods and operators are listed by their code column only, with an empty second value.
    TableList m_goods{
        m_connection, QStringLiteral("packTable"), {{QStringLiteral("code"), QString()}}};
    TableList m_operators{
        m_connection, QStringLiteral("operatorTable"), {{QStringLiteral("code"), QString()}}};
    NoProgress m_progress;
};

// Runs `work` side by side and then, unless skipped, one unit after another.
void compare(const char* what, const std::function<double()>& work, bool sequentialToo,
             const std::function<int()>& online)
{
    // The side-by-side run uses UnitRunner's current in-flight limit. The second run lowers the
    // limit to 1 and then puts back kMaxInFlight. For example, 2 s side by side against 100 s one
    // after another prints a ratio of 0.020.
    const double side = work();
    std::printf("%s side by side: %.2f s (%d units online)\n", what, side, online());
    if (sequentialToo) {
        UnitRunner::setMaxInFlight(1);
        const double sequential = work();
        UnitRunner::setMaxInFlight(UnitRunner::kMaxInFlight);
        std::printf("%s one after another: %.2f s (%d units online); ratio %.3f\n", what,
                    sequential, online(), side / sequential);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Only the first argument is checked, so --quick works only in that position.
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    Bench bench;

    {
        QStringList arguments{QStringLiteral("--code"), QStringLiteral("100")};
        // Marks the odd units 1, 3, …, 99 as hanging, which makes exactly 50 of the 100 units
        // hang.
        for (int unit = 1; unit < 100; unit += 2) {
            arguments << QStringLiteral("--unit-fault") << QStringLiteral("%1:hang").arg(unit);
        }
        Simulator simulator(100, arguments);
        bench.registerUnits(simulator.connections());
        compare(
            "refresh of 100 units, 50 hanging:", [&] { return bench.refresh(); }, !quick,
            [&] { return bench.online(); });
    }
    {
        Simulator simulator(100, {QStringLiteral("--code"), QStringLiteral("200"),
                                  QStringLiteral("--latency-ms"), QStringLiteral("50")});
        bench.registerUnits(simulator.connections());
        const double all = bench.upload();
        const int allOnline = bench.online();
        // The registry shrinks to the first connection of the same simulator, so the one-unit
        // upload faces the same 50 ms latency. For example, 4 s for 100 units and 1 s for one unit
        // gives a ratio of 4.00.
        bench.registerUnits(simulator.connections().mid(0, 1));
        const double one = bench.upload();
        std::printf("upload of 1,000 goods and 100 operators, 50 ms per request: 100 units %.2f s "
                    "(%d online), one unit %.2f s; ratio %.2f (goal <= 5)\n",
                    all, allOnline, one, all / one);
        std::fflush(stdout);
    }
    {
        Simulator simulator(20, {QStringLiteral("--code"), QStringLiteral("300"),
                                 QStringLiteral("--latency-ms"), QStringLiteral("200"),
                                 QStringLiteral("--report-count"), QStringLiteral("50000")});
        bench.registerUnits(simulator.connections());
        // The peak is read before compare, which runs both downloads, so the second figure covers
        // the side-by-side and the one-after-another runs together.
        const long before = statusKb("VmHWM");
        compare(
            "download of 20 units x 50,000 registrations, 200 ms latency:",
            [&] { return bench.download(); }, true, [&] { return bench.online(); });
        std::printf("peak RSS before the downloads %ld MB, after %ld MB\n", before / 1024,
                    statusKb("VmHWM") / 1024);
    }
    return 0;
}
