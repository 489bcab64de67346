/*
 * Checks that every report, the registrations list and the fill control read straight from the
 * archive match what the older path gives, where a period is first loaded into reportTable and
 * then reported. ReportsFixture runs the same scenarios over an archive file (ArchiveFixture,
 * Embedded import) and over a server archive (ServerFixture, Outbox import). SetUp seeds the
 * catalogues. addShift and write then produce random registration documents, importAll imports and
 * deletes them, and expectEveryReportAsLoaded compares both paths period by period, role by role
 * and chooser by chooser. Further tests cover a user with limited rights, archives made by earlier
 * builds that lack summary tables, and stored day summaries checked against days built afresh.
 */
#include "ServerFixture.h"
#include "archive/Archive.h"
#include "archive/ArchiveHandle.h"
#include "archive/FileSummary.h"
#include "control/ArchiveFillControl.h"
#include "control/FillCharts.h"
#include "control/FillColumns.h"
#include "control/Nominals.h"
#include "export/JsonReportWriter.h"
#include "reports/RegistrationsModel.h"
#include "storage/TableList.h"

#include <QRandomGenerator>

#include <vector>

namespace {

// One weighing with its own codes, as a unit's document gives it.
struct Coded {
    QString unit;
    int regId;
    QString datetime;
    // Either code may be empty or missing from its catalogue, since addShift draws them from lists
    // that hold such codes.
    QString operatorCode;
    QString packCode;
    int weightGr;
};

// The figures a supervisor sees: every row of the report, its footer and its coverage line.
struct Shown {
    QStringList rows;
    // The result's total label, weight, quantity, hours and coverage, in that order.
    QStringList footer;
    QByteArray json; // the report's file

    // The defaulted equality lets a single EXPECT_EQ compare the rows, the footer and the file's
    // bytes together.
    bool operator==(const Shown&) const = default;
};

// Found by googletest through argument lookup, so a failed comparison prints every line and the
// JSON instead of raw bytes.
void PrintTo(const Shown& shown, std::ostream* out)
{
    *out << (shown.rows + shown.footer).join(QLatin1Char('\n')).toStdString() << '\n'
         << shown.json.toStdString();
}

// The 2024 days on which Berlin's clocks go forward and back, the zone m_zone holds.
const QDate kSpringChange(2024, 3, 31);
const QDate kAutumnChange(2024, 10, 27);

// A Qt local time with no zone given, so the wall-clock hour is read in whatever zone is local
// while the test runs.
QDateTime local(const QDate& date, int hour)
{
    return QDateTime(date, QTime(hour, 0));
}

// The same cases over the archive file and over the server's archive.
template <typename Base> class ReportsFixture : public Base {
protected:
    using Base::connection;
    using Base::folder;
    using Base::m_progress;

    // The empty pack code has a name of its own, "Без кода", so a chooser can pick it.
    void seedCatalogues()
    {
        for (const auto& [code, name] : std::vector<std::pair<const char*, const char*>>{
                 {"10", "Сахар"}, {"11", "Мука"}, {"", "Без кода"}, {"12", "Крупа"}}) {
            exec(QStringLiteral("INSERT INTO packTable (code, name) VALUES ('%1', '%2')")
                     .arg(QLatin1String(code), QString::fromUtf8(name)));
        }
        // Nominals the packs of 480–539 g sometimes fail.
        for (const auto& [code, nominal] : {std::pair{"10", 500}, std::pair{"11", 520}}) {
            QString error;
            ASSERT_TRUE(Nominals::Set(connection(), QLatin1String(code), nominal, &error))
                << error.toStdString();
        }
        for (const auto& [code, name] : std::vector<std::pair<const char*, const char*>>{
                 {"1", "Иванова"}, {"2", "Петров"}, {"3", "Сидорова"}}) {
            exec(QStringLiteral("INSERT INTO operatorTable (code, name) VALUES ('%1', '%2')")
                     .arg(QLatin1String(code), QString::fromUtf8(name)));
        }
        // The registry lists the units in another order than their codes sort.
        for (const char* unit : {"U3", "U1", "U2"}) {
            // Every unit starts used but with usedForRegs 0; everyPeriod later sets it for two of
            // them.
            exec(QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name, "
                                "scalesCode) VALUES (1, 0, '127.0.0.1:1', '%1', '%1')")
                     .arg(QLatin1String(unit)));
        }
    }

    void exec(const QString& sql)
    {
        // A failing ASSERT returns only from exec, so the caller goes on with the statement not
        // run, and the test is marked failed.
        QSqlQuery query(connection().database());
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString();
    }

    // A shift of every unit from `start` (local time) for `hours`, weighings a few seconds to a
    // few minutes apart written as the unit's clock shows them, the operator and the goods
    // changing now and then, codes the catalogues lack among them.
    void addShift(const QDateTime& start, int hours, quint32 seed)
    {
        // A fixed seed makes each shift the same on every run and for both fixtures.
        QRandomGenerator random(seed);
        const QStringList operators{"1", "2", "3", "", "77"};
        const QStringList goods{"10", "11", "12", "", "999", "5"};
        for (const char* unit : {"U1", "U2", "U3"}) {
            QList<Coded> document;
            // Each unit starts up to 119 seconds after the shift begins.
            QDateTime time = start.addSecs(random.bounded(120));
            QString operatorCode = operators[0];
            QString packCode = goods[0];
            // time is a local QDateTime, so addSecs counts real seconds: the texts skip an hour at
            // the spring change and show one hour twice at the autumn change.
            while (time < start.addSecs(hours * 3600)) {
                // About one weighing in 25 switches operator; "" and "77" have no row in
                // operatorTable.
                if (random.bounded(25) == 0) {
                    operatorCode = operators[random.bounded(operators.size())];
                }
                // About one in 15 switches goods; "999" and "5" have no row in packTable, while ""
                // maps to "Без кода".
                if (random.bounded(15) == 0) {
                    packCode = goods[random.bounded(goods.size())];
                }
                // m_regId keeps growing across shifts and units, so no two weighings share an id.
                document.append({QLatin1String(unit), ++m_regId,
                                 time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), operatorCode,
                                 packCode, 480 + random.bounded(60)});
                // One gap in 20 is a pause of 61 to 360 seconds, the others 1 to 70 seconds.
                time = time.addSecs(random.bounded(20) == 0 ? 61 + random.bounded(300)
                                                            : 1 + random.bounded(70));
            }
            // Each unit's shift becomes a separate document.
            write(document);
        }
    }

    // Each arg fills the lowest-numbered marker still left: the id fills both %1, the four texts
    // fill %2 to %5, then %6, %7 and %8 follow; regId 14 gives minGr 490 + 2 * 5 = 500 and the
    // name "Товар 3".
    void write(const QList<Coded>& weighings)
    {
        QByteArray text = "{\"reportTable\": [";
        for (const Coded& item : weighings) {
            text += (text.endsWith('[') ? "" : ", ") +
                    QStringLiteral("{\"id\": %1, \"number\": %1, \"datetime\": \"%2\", "
                                   "\"scalesCode\": \"%3\", \"operatorCode\": \"%4\", "
                                   "\"operatorName\": \"Оператор\", \"packCode\": \"%5\", "
                                   "\"packName\": \"Товар %8\", \"weightGr\": %6, \"minGr\": "
                                   "%7, \"maxGr\": 530, \"tareGr\": 5}")
                        .arg(item.regId)
                        .arg(item.datetime, item.unit, item.operatorCode, item.packCode)
                        .arg(item.weightGr)
                        // The limits and a code's name change now and then.
                        .arg(490 + item.regId % 3 * 5)
                        .arg(item.regId % 11)
                        .toUtf8();
        }
        // this-> is needed because m_documents belongs to a dependent base, which unqualified
        // lookup in a template does not search; the counter is shared with writeDocument, so file
        // names never repeat.
        QFile file(folder() + QStringLiteral("reg%1.json").arg(++this->m_documents));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text + "]}\n");
    }

    // Into the file, or into the rows waiting for the server, which every report sends first.
    void importAll()
    {
        // m_target chooses the archive file or the rows waiting for the server.
        const ArchiveImportResult imported = this->import(m_target);
        ASSERT_TRUE(imported.ok()) << imported.error.toStdString();
        // The documents are deleted so that the next importAll sees only newer ones.
        this->removeDocuments();
    }

    Shown shown(const SummaryReportResult& result, ReportRole role)
    {
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
        // The operator report breaks down by pack and the goods report by operator, so the code
        // and name columns follow the role.
        const QString codeName =
            role == ReportRole::Operator
                ? QStringLiteral("packCode, packName FROM reportOperators")
                : QStringLiteral("operatorCode, operatorName FROM reportGoods");
        // The JSON file is written from the report tables the result left behind, and its bytes
        // belong to what gets compared.
        const QString file = folder() + QStringLiteral("report.json");
        const JsonExportResult written =
            role == ReportRole::Operator ? WriteOperatorReportJson(connection(), file, m_progress)
                                         : WriteGoodsReportJson(connection(), file, m_progress);
        EXPECT_TRUE(written.ok()) << written.error.toStdString();
        QFile json(file);
        EXPECT_TRUE(json.open(QIODevice::ReadOnly));
        // The rows are ordered by id so that both paths list them in the order they were made.
        return {
            QueryRows(connection(), QStringLiteral("SELECT sumWeight, quantity, averageWeight, "
                                                   "percentDownweight, percentUpweight, sumHours, "
                                                   "minutesPerReg, %1 ORDER BY id")
                                        .arg(codeName)),
            {result.totalLabel, result.totalWeight, result.totalQuantity, result.totalHours,
             result.coverage},
            json.readAll()};
    }

    // The report the old way: the period loaded into reportTable, then reported.
    Shown loadedThenReported(ReportRole role, const QDate& start, const QDate& end,
                             const QString& chooser)
    {
        QString note;
        const ArchiveLoadResult loaded =
            Archive(connection(), folder()).loadPeriod(start, end, m_progress, &note);
        EXPECT_TRUE(loaded.ok()) << loaded.error.toStdString();
        return shown(
            role == ReportRole::Operator
                ? BuildOperatorReport(connection(), m_goods, m_operators, chooser, m_progress)
                : BuildGoodsReport(connection(), m_goods, m_operators, chooser, m_progress),
            role);
    }

    Shown fromArchive(ReportRole role, const QDate& start, const QDate& end, const QString& chooser)
    {
        Archive archive(connection(), folder());
        QString error;
        const ArchiveQuery query = archive.periodQuery(start, end, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        // Nothing is loaded here; the report comes from the archive through the period query
        // alone.
        return shown(archive.report(role, query, m_goods, m_operators, chooser, m_progress), role);
    }

    // The fill control a supervisor sees: every row's texts, the sums behind them, both charts.
    static QStringList shown(const FillControlResult& result)
    {
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
        QStringList lines;
        for (const FillRow& row : result.rows) {
            QStringList cells;
            for (int column = 0; column < FillColumns::ColumnCount; ++column) {
                cells << FillColumns::Text(row, column);
            }
            cells << QString::number(row.group.lowerLimitGr())
                  << QString::number(row.group.upperLimitGr())
                  << QString::number(static_cast<qint64>(row.group.sumOfSquares()));
            // result.samples is dereferenced without a check, so a result whose ok() holds must
            // carry samples.
            const FillCharts::Histogram histogram = FillCharts::Bin(row, *result.samples);
            cells << QString::number(histogram.firstGr) << QString::number(histogram.widthGr);
            for (const qint64 count : histogram.counts) {
                cells << QString::number(count);
            }
            const FillCharts::RunChart run = FillCharts::Run(row, *result.samples, 40);
            for (const QPointF& point : run.weights + run.runningMean) {
                cells << QString::number(point.x()) + QLatin1Char(':') +
                             QString::number(point.y(), 'f', 6);
            }
            lines << cells.join(QLatin1Char('|'));
        }
        return lines;
    }

    QStringList fillControlFromArchive(const QDate& start, const QDate& end, const QString& chooser)
    {
        Archive archive(connection(), folder());
        QString error;
        const ArchiveQuery query = archive.periodQuery(start, end, &error);
        std::vector<DaySummary::Row> rows;
        QString note;
        // The summaries come from the archive without any load; BuildArchiveFillControl then works
        // from these rows.
        const Outcome read = archive.summaries(query, true, m_progress, &rows, &note);
        EXPECT_TRUE(read.ok()) << read.error.toStdString();
        return shown(BuildArchiveFillControl(connection(), rows, query, m_goods, m_operators,
                                             chooser, m_progress));
    }

    static QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        // An unreadable file yields an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Every row of the list as the grid shows it, the last one first (a jump to the end).
    static QStringList listed(RegistrationsModel& model)
    {
        QStringList rows;
        for (int row = model.rowCount() - 1; row >= 0; --row) {
            QStringList cells;
            for (int column = 0; column < RegistrationsModel::kColumnCount; ++column) {
                cells << model.data(model.index(row, column)).toString();
            }
            rows.prepend(cells.join(QLatin1Char('|')));
        }
        return rows;
    }

    // The list read from the archive a page at a time, against the period loaded.
    void expectListAsLoaded(const QDate& start, const QDate& end)
    {
        Archive archive(connection(), folder());
        QString error;
        Outcome opened;
        RegistrationsModel paged(connection());
        // The model pages through the archive query; opened carries any failure to open it.
        paged.setPages(archive.pages(archive.periodQuery(start, end, &error), m_progress, &opened));
        ASSERT_TRUE(opened.ok() && paged.paged()) << opened.error.toStdString();
        paged.refresh();
        // Its file written as it is read, a few rows at a time.
        const QString streamed = folder() + QStringLiteral("streamed.json");
        ASSERT_TRUE(WriteRegsJson(connection(), *paged.pages(), streamed, m_progress, 7).ok());
        QString note;
        // The unpaged model beside it shows reportTable after loading the same period.
        ASSERT_TRUE(archive.loadPeriod(start, end, m_progress, &note).ok());
        RegistrationsModel loaded(connection());
        loaded.refresh();
        EXPECT_EQ(listed(paged), listed(loaded))
            << start.toString().toStdString() << " – " << end.toString().toStdString();
        const QString copied = folder() + QStringLiteral("copied.json");
        // The file written from the loaded table must match the streamed one byte for byte.
        ASSERT_TRUE(WriteRegsJson(connection(), copied, m_progress).ok());
        EXPECT_EQ(fileBytes(streamed), fileBytes(copied))
            << start.toString().toStdString() << " – " << end.toString().toStdString();
    }

    // Every report of every chooser over each period, both ways.
    void expectEveryReportAsLoaded(const std::vector<std::pair<QDate, QDate>>& periods)
    {
        for (const auto& [start, end] : periods) {
            Archive archive(connection(), folder());
            QString error;
            Outcome counted;
            QString note;
            // The count over the archive query must equal the number of rows loadPeriod stored for
            // the same period.
            EXPECT_EQ(
                archive.count(archive.periodQuery(start, end, &error), m_progress, &counted, &note),
                archive.loadPeriod(start, end, m_progress, &note).stored);
            EXPECT_TRUE(counted.ok()) << counted.error.toStdString();
            for (const ReportRole role : {ReportRole::Operator, ReportRole::Goods}) {
                // Each set holds all, two real names and one code: "Никто" is in no catalogue, and
                // "Без кода" is the pack with the empty code.
                const QStringList choosers =
                    role == ReportRole::Operator
                        ? QStringList{"<Все>", "Иванова", "Петров", "Никто"}
                        : QStringList{"<Все>", "Сахар", "Без кода", "Крупа"};
                for (const QString& chooser : choosers) {
                    const Shown archived = fromArchive(role, start, end, chooser);
                    EXPECT_EQ(archived, loadedThenReported(role, start, end, chooser))
                        << start.toString().toStdString() << " – " << end.toString().toStdString()
                        << ", " << (role == ReportRole::Operator ? "operator " : "goods ")
                        << chooser.toStdString();
                }
            }
            expectListAsLoaded(start, end);
            // The fill control is compared only for the operator choosers.
            for (const QString chooser : {"<Все>", "Иванова", "Петров", "Никто"}) {
                const QStringList archived = fillControlFromArchive(start, end, chooser);
                // Loading after the archive read leaves reportTable holding the same period for
                // BuildFillControl.
                ASSERT_TRUE(archive.loadPeriod(start, end, m_progress, &note).ok());
                EXPECT_EQ(archived, shown(BuildFillControl(connection(), m_goods, m_operators,
                                                           chooser, m_progress)))
                    << start.toString().toStdString() << " – " << end.toString().toStdString()
                    << ", fill control " << chooser.toStdString();
            }
        }
    }

    // Across a month's end and midnight into the spring clock change, and through the autumn
    // one, when the units' clocks show an hour twice.
    void everyPeriod()
    {
        // 36 hours from 29 March 20:00 run through the night Berlin's clocks go forward.
        addShift(local(kSpringChange.addDays(-2), 20), 36, 1);
        // 6 hours from 26 October 22:00 run through the hour the clocks repeat.
        addShift(local(kAutumnChange.addDays(-1), 22), 6, 2);
        // Texts the archive keeps as they came: one the reports read, one in no period at all.
        write({{"U1", 90001, "2024-3-31 1:05:00", "1", "10", 500},
               {"U2", 90002, "вчера", "2", "11", 700}});
        importAll();

        // The periods include single days, spans across the changes, a June month that no weighing
        // falls in, and a start after its end.
        expectEveryReportAsLoaded({
            {kSpringChange, kSpringChange},
            {kSpringChange.addDays(-1), kSpringChange.addDays(1)},
            {kSpringChange.addDays(-10), kSpringChange.addDays(10)},
            {kAutumnChange, kAutumnChange},
            {kAutumnChange.addDays(-1), kAutumnChange},
            {QDate(2024, 6, 1), QDate(2024, 6, 30)},
            {kSpringChange.addDays(1), kSpringChange}, // reversed
        });
        // Two of the three units ticked.
        exec(QStringLiteral("UPDATE scales SET usedForRegs = 1 WHERE scalesCode IN ('U2', 'U3')"));
        // The same comparison again once the usedForRegs flags differ between units.
        expectEveryReportAsLoaded({{kSpringChange.addDays(-2), kSpringChange.addDays(1)}});
    }

    // Each step changes the archive (more weighings, another zone, removed days) and then compares
    // the whole of March again.
    void daysChanged()
    {
        const std::vector<std::pair<QDate, QDate>> month{{QDate(2024, 3, 1), QDate(2024, 3, 31)}};
        // Every shift gets its own seed so that their weighings differ.
        addShift(local(QDate(2024, 3, 20), 8), 4, 3);
        // The night New York's clocks go forward, Berlin's do not.
        addShift(local(QDate(2024, 3, 10), 1), 3, 7);
        importAll();
        expectEveryReportAsLoaded(month);

        // Weighings a unit kept back arrive later into days already counted, beside new days.
        addShift(local(QDate(2024, 3, 20), 11), 3, 4);
        // Starting at 23:00, these two hours cross midnight into 23 March.
        addShift(local(QDate(2024, 3, 22), 23), 2, 5);
        importAll();
        expectEveryReportAsLoaded(month);

        {
            // A console in another time zone counts the real seconds of its own clock.
            const LocalZone elsewhere("America/New_York");
            expectEveryReportAsLoaded(month);
        }

        qint64 removed = 0;
        QString error;
        // Everything from 10 and 20 March lies before the 21st, so removed must be positive.
        ASSERT_TRUE(Archive(connection(), folder())
                        .removeBefore(QDate(2024, 3, 21), false, &removed, &error))
            << error.toStdString();
        ASSERT_GT(removed, 0);
        expectEveryReportAsLoaded(month);
    }

    // The server fixture switches this to Outbox in its SetUp.
    ArchiveTarget::Kind m_target = ArchiveTarget::Embedded;
    const LocalZone m_zone{"Europe/Berlin"};
    // connection() may be called here because base classes are constructed before members.
    TableList m_goods{connection(), "packTable", {{"code", ""}, {"name", ""}}};
    TableList m_operators{connection(), "operatorTable", {{"code", ""}, {"name", ""}}};
    int m_regId = 0;
};

class ArchiveReportsTest : public ReportsFixture<ArchiveFixture> {
protected:
    // Each test starts with the same catalogues and registry of units.
    void SetUp() override { seedCatalogues(); }
};

class ServerArchiveReportsTest : public ReportsFixture<ServerFixture> {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        // When the base set-up stopped, the database is neither created nor seeded.
        if (setUpStopped()) {
            return;
        }
        createDatabase();
        useServer(connection());
        // Set before any import, so every importAll goes through the rows waiting for the server.
        m_target = ArchiveTarget::Outbox;
        seedCatalogues();
    }
};

} // namespace

TEST_F(ArchiveReportsTest, EveryPeriodReportsAsTheLoadedPeriodDoes)
{
    everyPeriod();
}

TEST_F(ServerArchiveReportsTest, EveryPeriodReportsAsTheLoadedPeriodDoes)
{
    everyPeriod();
}

TEST_F(ArchiveReportsTest, DaysAddedToRemovedOrSeenInAnotherZoneReportAsLoaded)
{
    daysChanged();
}

TEST_F(ServerArchiveReportsTest, DaysAddedToRemovedOrSeenInAnotherZoneReportAsLoaded)
{
    daysChanged();
}

// A user who may add registrations but not keep summaries reports all the same, and what he
// adds makes the days counted before count again for everyone.
TEST_F(ServerArchiveReportsTest, AUserWhoMayOnlyAddRegistrationsReportsAndForgetsDays)
{
    const std::vector<std::pair<QDate, QDate>> month{{QDate(2024, 3, 1), QDate(2024, 3, 31)}};
    addShift(local(QDate(2024, 3, 20), 8), 4, 3);
    importAll();
    expectEveryReportAsLoaded(month);
    const QString kept = QStringLiteral("SELECT count(*) FROM summaryDays WHERE day = %1")
                             .arg(DaySummary::dayOf(WallClockKey("2024-03-20 00:00:00")));
    // After the owner has reported, 20 March is kept as a summary day.
    EXPECT_EQ(onServer(kept), QStringLiteral("1"));

    const QString clerk = QStringLiteral("clerk_") + m_databaseName;
    // The clerk may read, add and delete registrations and the version, but has no rights on the
    // summary tables.
    onServer(QStringLiteral("CREATE ROLE %1 LOGIN; GRANT SELECT, INSERT, DELETE ON registrations, "
                            "archiveVersion TO %1")
                 .arg(clerk));
    useServer(connection(), clerk);
    addShift(local(QDate(2024, 3, 20), 11), 3, 4);
    importAll();
    expectEveryReportAsLoaded(month);
    // The clerk's import into 20 March drops that day's kept summary, so it is counted afresh.
    EXPECT_EQ(onServer(kept), QStringLiteral("0"));

    useServer(connection());
    // Back as the owner, the reports still match what the loaded period gives.
    expectEveryReportAsLoaded(month);
}

// A file of an earlier build has no summaries, or summaries without their samples: its reports
// and fill control are right all the same, and its tables are made, its days built again, when
// its first day is kept.
TEST_F(ArchiveReportsTest, AFileOfAnEarlierBuildGetsItsSummariesWhenFirstReported)
{
    // The first text strips all three summary tables; the second drops the samples and marks the
    // kept days with the plain zone text.
    const char* earlierBuilds[] = {
        "DROP TABLE summaryDays; DROP TABLE daySummary; DROP TABLE daySamples",
        "DROP TABLE daySamples; UPDATE summaryDays SET zone = 'Europe/Berlin'",
    };
    for (const char* earlier : earlierBuilds) {
        // Each pass adds new weighings, with ids carrying on from the pass before.
        addShift(local(QDate(2024, 3, 20), 22), 4, 8);
        importAll();
        expectEveryReportAsLoaded({{QDate(2024, 3, 20), QDate(2024, 3, 20)}});
        {
            // The handle lives only in this block, so it is not held while the import runs.
            const ArchiveHandle file(archivePath());
            ASSERT_EQ(sqlite3_exec(file.get(), earlier, nullptr, nullptr, nullptr), SQLITE_OK);
        }
        addShift(local(QDate(2024, 3, 21), 6), 2, 9);
        importAll();
        expectEveryReportAsLoaded({{QDate(2024, 3, 20), QDate(2024, 3, 21)}});
        const ArchiveHandle file(archivePath());
        // After the next report, both days carry the newer zone text and samples exist again.
        EXPECT_EQ(file.single("SELECT count(*) FROM summaryDays WHERE zone = 'Europe/Berlin 2'"), 2)
            << earlier;
        EXPECT_GT(file.single("SELECT count(*) FROM daySamples"), 0) << earlier;
    }
}

// A server archive whose summaries were made before they kept their samples gets the samples'
// table, and the triggers that forget them, when its owner next opens it.
TEST_F(ServerArchiveReportsTest, AnArchiveOfAnEarlierBuildGetsItsSamples)
{
    const std::vector<std::pair<QDate, QDate>> month{{QDate(2024, 3, 1), QDate(2024, 3, 31)}};
    // 30 hours from 20 March 08:00 span 20 and 21 March.
    addShift(local(QDate(2024, 3, 20), 8), 30, 3);
    importAll();
    expectEveryReportAsLoaded(month);
    onServer(QStringLiteral("DROP TABLE daySamples; UPDATE summaryDays SET zone = "
                            "'Europe/Berlin'"));
    expectEveryReportAsLoaded(month);
    EXPECT_EQ(onServer(QStringLiteral("SELECT count(*) FROM summaryDays WHERE zone = "
                                      "'Europe/Berlin 2'")),
              QStringLiteral("2"));

    qint64 removed = 0;
    QString error;
    ASSERT_TRUE(
        Archive(connection(), folder()).removeBefore(QDate(2024, 3, 21), false, &removed, &error))
        << error.toStdString();
    // Removing everything before 21 March leaves samples of that one day only.
    EXPECT_EQ(onServer(QStringLiteral("SELECT count(DISTINCT day) FROM daySamples")),
              QStringLiteral("1"));
    expectEveryReportAsLoaded(month);
}

TEST_F(ArchiveReportsTest, KeptDaysAreTheDaysBuiltAfreshFromTheirRegistrations)
{
    // Four hours from 22:00 cross midnight, so weighings fall on both 20 and 21 March.
    addShift(local(QDate(2024, 3, 20), 22), 4, 6);
    importAll();
    // The result is discarded; the report is run so the archive keeps these days' summaries, which
    // Read returns below.
    fromArchive(ReportRole::Operator, QDate(2024, 3, 20), QDate(2024, 3, 21), "<Все>");

    const ArchiveHandle file(archivePath());
    std::vector<DaySummary::Row> kept;
    FileSummary store(file.get(), archivePath());
    // The range runs from midnight on the 20th up to midnight on the 22nd, as wall-clock keys,
    // covering both days.
    ASSERT_TRUE(DaySummary::Read(store, WallClockKey("2024-03-20 00:00:00"),
                                 WallClockKey("2024-03-22 00:00:00"), true, m_progress, &kept)
                    .ok());
    std::vector<DaySummary::Row> built;
    for (const char* midnight : {"2024-03-20 00:00:00", "2024-03-21 00:00:00"}) {
        // Both days' rows are appended to the same vector, in the same form Read gives.
        ASSERT_TRUE(store.buildDay(DaySummary::dayOf(WallClockKey(midnight)), &built));
    }
    // One line per row: a missing code shows as "*", a missing stamp as -1, and the samples as
    // hex; sorting makes the order of the rows irrelevant.
    const auto texts = [](const std::vector<DaySummary::Row>& rows) {
        QStringList lines;
        for (const DaySummary::Row& row : rows) {
            const auto figures = row.figures.figures();
            lines << QStringLiteral("%1 %2 %3 %4: %5 %6 %7 %8 %9 %10 %11")
                             .arg(row.day)
                             .arg(QString::fromStdString(row.scalesCode),
                                  QString::fromStdString(row.operatorCode.value_or("*")),
                                  QString::fromStdString(row.packCode.value_or("*")))
                             .arg(figures.count)
                             .arg(figures.sumGr)
                             .arg(figures.under)
                             .arg(figures.over)
                             .arg(figures.workSeconds)
                             .arg(figures.firstStampMs.value_or(-1))
                             .arg(figures.lastStampMs.value_or(-1)) +
                         QLatin1Char(' ') +
                         QString::fromLatin1(QByteArray::fromStdString(row.samples).toHex());
        }
        lines.sort();
        return lines;
    };
    EXPECT_EQ(texts(kept), texts(built));
    // More than 20 rows make sure the comparison is not between two near-empty lists.
    EXPECT_GT(kept.size(), 20u);
}
