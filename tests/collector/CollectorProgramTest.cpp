// The collector program itself, run as a real process: its command line and exit statuses,
// the refusal of a second collector on one folder, --status on a fresh folder, the stop by
// SIGTERM while it waits for the next cycle, and its systemd unit.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Only stops a program that hangs from blocking the suite; nothing here is about speed.
constexpr int kWaitMs = 60000;

const QString kProgram = QStringLiteral(KVARNEL_BIN_DIR "/kvarnel-collector");

struct Finished {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Every run gets a data home of its own, so that no test touches the user's folder.
class CollectorProgram : public ::testing::Test {
protected:
    QString dataFolder() const { return m_dir.path() + QStringLiteral("/data"); }

    void prepare(QProcess& process) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.path() + QStringLiteral("/home"));
        process.setProcessEnvironment(environment);
    }

    Finished run(const QStringList& arguments) const
    {
        QProcess process;
        prepare(process);
        process.start(kProgram, arguments);
        return finish(process);
    }

    static Finished finish(QProcess& process)
    {
        Finished result;
        result.finished = process.waitForFinished(kWaitMs);
        if (!result.finished) {
            process.kill();
            process.waitForFinished();
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Starts a collector that runs on (an hour between cycles) and waits until its first cycle
    // has been logged, so it holds the folder and sits in its wait.
    bool startWaiting(QProcess& process, QString* log) const
    {
        prepare(process);
        // The log goes to the standard error.
        process.setReadChannel(QProcess::StandardError);
        process.start(kProgram, {QStringLiteral("--data-dir"), dataFolder(),
                                 QStringLiteral("--interval"), QStringLiteral("60")});
        if (!process.waitForStarted(kWaitMs)) {
            return false;
        }
        // The start line, then the first cycle's line.
        while (log->count(QLatin1Char('\n')) < 2) {
            if (!process.waitForReadyRead(kWaitMs)) {
                return false;
            }
            *log += QString::fromUtf8(process.readAllStandardError());
        }
        return true;
    }

    QTemporaryDir m_dir;
};

struct CommandLineCase {
    const char* name;
    QStringList arguments;
    int exitCode;
    QString says; // on the standard output for 0, on the standard error otherwise
};

TEST_F(CollectorProgram, AnswersItsCommandLineInRussian)
{
    const QString hint = QStringLiteral("Список параметров: kvarnel-collector --help");
    const CommandLineCase cases[] = {
        {"help", {"--help"}, 0, QStringLiteral("Использование: kvarnel-collector [параметры]")},
        {"unknown option", {"--bogus"}, 2, QStringLiteral("неизвестный параметр «--bogus».")},
        {"interval without value", {"--interval"}, 2, QStringLiteral("«--interval» нужно указать")},
        {"interval of no minutes", {"--interval", "0"}, 2, QStringLiteral("не число минут")},
        {"interval not a number", {"--interval", "десять"}, 2, QStringLiteral("не число минут")},
        {"once and status", {"--once", "--status"}, 2, QStringLiteral("нельзя указывать вместе")},
        {"stray argument", {"now"}, 2, QStringLiteral("лишний аргумент «now»")},
    };
    for (const CommandLineCase& test : cases) {
        SCOPED_TRACE(test.name);
        const Finished result = run(test.arguments);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, test.exitCode) << result.err.toStdString();
        const QString& text = test.exitCode == 0 ? result.out : result.err;
        EXPECT_TRUE(text.contains(test.says)) << text.toStdString();
        if (test.exitCode != 0) {
            EXPECT_TRUE(result.err.contains(hint)) << result.err.toStdString();
        }
    }
    // The help names every option and exit status.
    const Finished help = run({QStringLiteral("--help")});
    for (const char* text :
         {"--once", "--status", "--data-dir <папка>", "--interval <минуты>", "  3  "}) {
        EXPECT_TRUE(help.out.contains(QString::fromUtf8(text))) << text;
    }
}

TEST_F(CollectorProgram, StatusOfAFreshFolderSaysNothingWasCollected)
{
    const Finished result =
        run({QStringLiteral("--status"), QStringLiteral("--data-dir"), dataFolder()});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("ещё не опрашивал ни одних весов")))
        << result.out.toStdString();
}

TEST_F(CollectorProgram, SecondCollectorOnTheFolderNamesTheFirstAndExitsWithThree)
{
    QProcess first;
    QString log;
    ASSERT_TRUE(startWaiting(first, &log)) << log.toStdString();

    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--data-dir"), dataFolder()},
          QStringList{QStringLiteral("--once"), QStringLiteral("--data-dir"), dataFolder()}}) {
        const Finished second = run(arguments);
        ASSERT_TRUE(second.finished);
        EXPECT_EQ(second.exitCode, 3);
        EXPECT_TRUE(second.err.contains(QStringLiteral("уже работает другой сборщик")))
            << second.err.toStdString();
        EXPECT_TRUE(second.err.contains(QStringLiteral("процесс %1").arg(first.processId())))
            << second.err.toStdString();
    }
    // --status only reads: it runs beside the collector.
    EXPECT_EQ(
        run({QStringLiteral("--status"), QStringLiteral("--data-dir"), dataFolder()}).exitCode, 0);

    ::kill(pid_t(first.processId()), SIGTERM);
    EXPECT_TRUE(first.waitForFinished(kWaitMs));
}

TEST_F(CollectorProgram, SigtermDuringTheWaitEndsItNormally)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QProcess collector;
        QString log;
        ASSERT_TRUE(startWaiting(collector, &log)) << log.toStdString();

        ::kill(pid_t(collector.processId()), signal);
        // The interval is an hour: only the signal can end it.
        const Finished result = finish(collector);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0) << (log + result.err).toStdString();
        EXPECT_TRUE(result.err.contains(QStringLiteral("сборщик остановлен")))
            << result.err.toStdString();
        // The folder is free again for the next one.
        EXPECT_FALSE(QFile::exists(dataFolder() + QStringLiteral("/collector.lock")));
    }
}

TEST(CollectorService, UnitPassesSystemdVerification)
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    QFile source(QStringLiteral(KVARNEL_SOURCE_DIR "/packaging/kvarnel-collector.service"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString unit = QString::fromUtf8(source.readAll());
    for (const char* line : {"Type=simple", "ExecStart=/usr/bin/kvarnel-collector",
                             "Restart=on-failure", "RestartSec=30", "WantedBy=default.target"}) {
        EXPECT_TRUE(unit.contains(QLatin1Char('\n') + QString::fromUtf8(line) + QLatin1Char('\n')))
            << line;
    }
    // Verified as installed, with the program where the package puts it: here, the built one.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("kvarnel-collector.service"));
    QFile target(copy);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write(QString(unit)
                     .replace(QStringLiteral("ExecStart=/usr/bin/kvarnel-collector"),
                              QStringLiteral("ExecStart=") + kProgram)
                     .toUtf8());
    target.close();
    QDir().mkpath(dir.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess verify;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A user manager needs a runtime folder even to check a unit.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    verify.setProcessEnvironment(environment);
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(analyze, {QStringLiteral("--user"), QStringLiteral("verify"),
                           QStringLiteral("--man=no"), copy});
    ASSERT_TRUE(verify.waitForFinished(kWaitMs));
    const QString said = QString::fromUtf8(verify.readAll());
    EXPECT_EQ(verify.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.trimmed().isEmpty()) << said.toStdString();
}

} // namespace
