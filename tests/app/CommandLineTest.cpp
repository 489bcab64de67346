// The program's command line, through the real executable: what it prints, its exit status,
// and where it keeps its data with --data-dir.
#include "app/Application.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Only stops a program that hangs from blocking the suite; nothing here is about speed.
constexpr int kWaitMs = 60000;

// The test runs the built executable through QProcess; KVARNEL_BIN_DIR gives its folder.
const QString kProgram = QStringLiteral(KVARNEL_BIN_DIR "/kvarnel");

// finished stays false when the program was killed after kWaitMs, and exitCode is -1 unless the
// program exited normally.
struct Outcome {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// No display at all: the answers that open no window must not need one.
QProcessEnvironment withoutDisplay(const QString& dataHome)
{
    // XDG_DATA_HOME points at a temporary folder, so anything the program writes into the user's
    // data folder lands there and can be checked.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    return environment;
}

Outcome runProgram(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(kProgram, arguments);
    Outcome run;
    run.finished = process.waitForFinished(kWaitMs);
    // A program that hangs is killed and reaped, so its output can still be read.
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

bool isEmptyFolder(const QString& path)
{
    // Hidden is included, so a dot file left behind also counts as content.
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
}

struct AnswerCase {
    const char* name;
    QStringList arguments;
    int exitCode;
    // Texts the standard output (exit 0) or the standard error (otherwise) must hold.
    QStringList says;
};

const QString kHint = QStringLiteral("Список параметров: kvarnel --help");

// Exit 0 is for help, and 2 for every usage error. DataDirFollowedByOption shows that an option
// after --data-dir is not taken as its folder, and HelpAmongQtOptions shows that --help still
// answers after a Qt option with its value.
const AnswerCase kAnswerCases[] = {
    {"Help",
     {"--help"},
     0,
     {"Использование: kvarnel [параметры]", "--data-dir <папка>", "-v, --version",
      "~/.local/share/Tovlin/Kvarnel/"}},
    {"ShortHelp", {"-h"}, 0, {"Использование: kvarnel [параметры]", "--data-dir"}},
    {"HelpAmongQtOptions", {"-style", "fusion", "--help"}, 0, {"--data-dir"}},
    {"UnknownOption",
     {"--frobnicate"},
     2,
     {"kvarnel: неизвестный параметр «--frobnicate».", kHint}},
    {"UnknownSingleDash", {"-x"}, 2, {"неизвестный параметр «-x».", kHint}},
    {"UnknownAfterAGoodOne", {"--data-dir", "/tmp", "--colour"}, 2, {"«--colour»", kHint}},
    {"DataDirWithoutValue",
     {"--data-dir"},
     2,
     {"kvarnel: после параметра «--data-dir» нужно указать папку данных.", kHint}},
    {"DataDirEmptyValue", {"--data-dir="}, 2, {"нужно указать папку данных", kHint}},
    {"DataDirFollowedByOption", {"--data-dir", "--version"}, 2, {"нужно указать папку данных"}},
    {"ValueForAFlag", {"--version=2"}, 2, {"параметр «--version» не принимает значения.", kHint}},
    {"Leftover", {"Kvarnel.db"}, 2, {"лишний аргумент «Kvarnel.db».", kHint}},
    {"QtOptionWithoutValue", {"-platform"}, 2, {"после параметра «-platform»", kHint}},
};

// gtest prints each case by its name instead of dumping the struct's bytes.
void PrintTo(const AnswerCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class CommandLineAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(CommandLineAnswerTest, AnswersWithoutDisplayOrWindowOrData)
{
    const AnswerCase& entry = GetParam();
    QTemporaryDir dataHome;
    const Outcome run = runProgram(entry.arguments, withoutDisplay(dataHome.path()));
    ASSERT_TRUE(run.finished) << "the program waited for something: it must only answer";
    EXPECT_EQ(run.exitCode, entry.exitCode) << run.err.toStdString();
    // Help must go to standard output and errors to standard error, each with the other stream
    // left empty.
    const QString& said = entry.exitCode == 0 ? run.out : run.err;
    const QString& silent = entry.exitCode == 0 ? run.err : run.out;
    for (const QString& text : entry.says) {
        EXPECT_TRUE(said.contains(text)) << text.toStdString() << "\n--- said:\n"
                                         << said.toStdString();
    }
    EXPECT_TRUE(silent.isEmpty()) << silent.toStdString();
    // Answering alone must create nothing in the data folder.
    EXPECT_TRUE(isEmptyFolder(dataHome.path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineAnswerTest, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineVersionTest, PrintsTheCaptionsVersionExactly)
{
    QTemporaryDir dataHome;
    for (const char* option : {"--version", "-v"}) {
        const Outcome run =
            runProgram({QString::fromLatin1(option)}, withoutDisplay(dataHome.path()));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << option;
        // Output must be exactly "Кварнель " and the expected version, then one newline, with
        // nothing else.
        EXPECT_EQ(run.out, QStringLiteral("Кварнель " KVARNEL_EXPECTED_VERSION "\n")) << option;
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
}

struct DataDirCase {
    const char* name;
    // The --data-dir value; relative ones are taken from the working folder.
    const char* value;
    // The folders, under the temporary one, the program must create owner-only.
    QStringList created;
};

// "<tmp>" stands for the test's work folder. ExistingFolder lists no created folders, so no
// permissions are checked for it.
const DataDirCase kDataDirCases[] = {
    {"MissingNestedFolder", "<tmp>/sites/north", {"sites", "sites/north"}},
    {"RelativeFolder", "south", {"south"}},
    {"ExistingFolder", "<tmp>", {}},
    {"WithEqualsSign", "--data-dir=<tmp>/east", {"east"}},
};

void PrintTo(const DataDirCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class CommandLineDataDirTest : public ::testing::TestWithParam<DataDirCase> {};

TEST_P(CommandLineDataDirTest, KeepsDatabaseAndLogThereAndNothingInTheUsersFolder)
{
    const DataDirCase& entry = GetParam();
    QTemporaryDir work;
    QTemporaryDir dataHome;
    // For example, "--data-dir=<tmp>/east" becomes one argument; section after the last '=' gives
    // "<work>/east", which is already absolute. "south" is resolved against the work folder, the
    // same folder set as the process's working directory below.
    QString value = QString::fromUtf8(entry.value).replace(QStringLiteral("<tmp>"), work.path());
    QStringList arguments;
    if (!value.startsWith(QLatin1String("--"))) {
        arguments << QStringLiteral("--data-dir");
    }
    arguments << value;
    const QString folderArgument = value.section(QLatin1Char('='), -1);
    const QString folder = QDir(work.path()).absoluteFilePath(folderArgument);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the window start with no display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(work.path());
    process.start(kProgram, arguments);
    ASSERT_TRUE(process.waitForStarted(kWaitMs));

    // The database file follows the log at start-up; once it is there, the folder is chosen.
    const QString database = folder + QStringLiteral("/Kvarnel.db");
    bool created = false;
    // Polls every 50 ms until the database appears in the chosen folder, a database appears in the
    // user's folder, or the program stops; created is true only in the first case.
    for (QDeadlineTimer deadline(kWaitMs); !deadline.hasExpired();) {
        // A database in the user's folder instead means the folder was not taken.
        const bool strayed =
            QFile::exists(dataHome.path() + QStringLiteral("/Tovlin/Kvarnel/Kvarnel.db"));
        if (QFile::exists(database) || strayed || process.state() == QProcess::NotRunning) {
            created = QFile::exists(database);
            break;
        }
        QTest::qWait(50);
    }
    // Read before terminating, so a program that ended on its own can be told apart.
    const bool ranOn = process.state() == QProcess::Running;
    process.terminate();
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished();
    }
    ASSERT_TRUE(created) << QString::fromUtf8(process.readAllStandardError()).toStdString();
    EXPECT_TRUE(ranOn) << "the program ended on its own";
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/tLog.txt")));
    for (const QString& name : entry.created) {
        const QString path = work.path() + QLatin1Char('/') + name;
        // Exact equality also requires every group and other bit to be clear: only the owner may
        // read, write or enter.
        EXPECT_EQ(QFileInfo(path).permissions(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadUser |
                                                     QFile::WriteUser | QFile::ExeUser)
            << name.toStdString();
    }
    EXPECT_TRUE(isEmptyFolder(dataHome.path()))
        << QDir(dataHome.path())
               .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
               .join(' ')
               .toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineDataDirTest, ::testing::ValuesIn(kDataDirCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The window icon is compiled in, so the window shows it also when nothing is installed.
TEST(ProgramIconTest, EveryRenderedSizeIsCompiledIn)
{
    // The icon is the application's own, and each size is also loaded straight from the
    // compiled-in resources, which must hold a square image of that exact size that renders.
    const QIcon icon = qApp->windowIcon();
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QImage image(QStringLiteral(":/icons/%1/kvarnel.png").arg(size));
        EXPECT_EQ(image.size(), QSize(size, size)) << size;
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
        EXPECT_FALSE(icon.pixmap(size).isNull()) << size;
    }
}

} // namespace
