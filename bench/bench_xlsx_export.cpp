// The registrations workbook against a bare libxlsxwriter loop that writes the same cells
// (constant memory mode, the same formats) from values computed on the fly, without any
// database: the yardstick is what the library alone costs.
//
//   bench_xlsx_export [--registrations N]
//
// Prints both times, their ratio (goal: at most 1.1), the growth of the peak resident memory
// while the workbook is written (goal: under 50 MB) and the longest stretch without a progress
// call, when the window would not answer (goal: under 250 ms). Figures are printed, never
// judged.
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

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One registration, computed from its index alone, so the yardstick can write the same cells.
struct Registration {
    std::int64_t regId;
    char datetime[24];
    char scalesCode[16];
    char operatorCode[16];
    std::string operatorName;
    char packCode[16];
    std::string packName;
    std::int64_t grams[4];
};

void makeRegistration(int index, Registration* reg)
{
    reg->regId = 100000 + index;
    const int seconds = index * 7;
    std::snprintf(reg->datetime, sizeof(reg->datetime), "2024-%02d-%02d %02d:%02d:%02d",
                  1 + seconds / 86400 / 28 % 12, 1 + seconds / 86400 % 28, seconds / 3600 % 24,
                  seconds / 60 % 60, seconds % 60);
    std::snprintf(reg->scalesCode, sizeof(reg->scalesCode), "%d", 10001 + index % 8);
    const int operatorCode = 1 + index * 7 % 100;
    const int packCode = 1 + index * 13 % 1000;
    std::snprintf(reg->operatorCode, sizeof(reg->operatorCode), "%d", operatorCode);
    std::snprintf(reg->packCode, sizeof(reg->packCode), "%d", packCode);
    reg->operatorName = "Оператор " + std::to_string(operatorCode);
    reg->packName = "Товар " + std::to_string(packCode);
    const std::int64_t minGr = 200 + packCode % 19 * 50;
    reg->grams[0] = minGr - 5 + index * 31 % 30;
    reg->grams[1] = minGr;
    reg->grams[2] = minGr + 10 + packCode % 41;
    reg->grams[3] = 5;
}

bool generate(sqlite3* db, int registrations)
{
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO reportTable (regId, number, datetime, scalesCode, "
                           "operatorCode, operatorName, packCode, packName, weightGr, minGr, "
                           "maxGr, tareGr) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr) != SQLITE_OK) {
        return false;
    }
    Registration reg;
    for (int index = 0; index < registrations; ++index) {
        makeRegistration(index, &reg);
        sqlite3_bind_int64(insert, 1, reg.regId);
        sqlite3_bind_int64(insert, 2, index + 1);
        sqlite3_bind_text(insert, 3, reg.datetime, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, reg.scalesCode, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, reg.operatorCode, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 6, reg.operatorName.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 7, reg.packCode, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 8, reg.packName.c_str(), -1, SQLITE_STATIC);
        for (int i = 0; i < 4; ++i) {
            sqlite3_bind_int64(insert, 9 + i, reg.grams[i]);
        }
        if (sqlite3_step(insert) != SQLITE_DONE) {
            sqlite3_finalize(insert);
            return false;
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The same cells with nothing around them but the library.
bool writeBare(const QString& fileName, const QString& folder, int registrations)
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
    Registration reg;
    char digits[24];
    for (int index = 0; index < registrations; ++index) {
        makeRegistration(index, &reg);
        const lxw_row_t row = lxw_row_t(4 + index);
        std::snprintf(digits, sizeof(digits), "%lld", static_cast<long long>(reg.regId));
        worksheet_write_string(sheet, row, 0, digits, nullptr);
        lxw_datetime value{};
        std::sscanf(reg.datetime, "%d-%d-%d %d:%d", &value.year, &value.month, &value.day,
                    &value.hour, &value.min);
        value.sec = std::atoi(reg.datetime + 17);
        worksheet_write_datetime(sheet, row, 1, &value, dateTime);
        worksheet_write_string(sheet, row, 2, reg.scalesCode, nullptr);
        worksheet_write_string(sheet, row, 3, reg.operatorCode, nullptr);
        worksheet_write_string(sheet, row, 4, reg.operatorName.c_str(), nullptr);
        worksheet_write_string(sheet, row, 5, reg.packCode, nullptr);
        worksheet_write_string(sheet, row, 6, reg.packName.c_str(), nullptr);
        for (int i = 0; i < 4; ++i) {
            worksheet_write_number(sheet, row, lxw_col_t(7 + i), double(reg.grams[i]) / 1000.0,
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
    if (!generate(connection.lease().get(), registrations)) {
        std::fprintf(stderr, "generating the registrations failed\n");
        return 1;
    }
    std::printf("registrations: %d (generated in %.1f s)\n", registrations,
                timer.elapsed() / 1000.0);

    GapRecorder progress;
    const QString ours = folder + QStringLiteral("regs.xlsx");
    resetPeak();
    const long rssBefore = statusKb("VmRSS");
    timer.restart();
    progress.start();
    const WorkbookResult result = WriteRegsWorkbook(
        connection, ours, {QStringLiteral("Список регистраций"), QString()}, progress);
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
    std::printf("longest stretch without a progress call: %.0f ms (in \"%s\"; goal < 250 ms)\n",
                progress.longestGapMs(), qPrintable(progress.longestGapStage()));
    return 0;
}
