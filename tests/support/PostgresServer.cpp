/*
 * Runs a throwaway PostgreSQL cluster for one test by driving the server's own programs (initdb,
 * pg_ctl, createdb, psql) as child processes. start() finds the newest installed binaries, gives
 * the temporary folder to `postgres` when running as root, creates the cluster, appends socket and
 * durability settings to its configuration, and starts it. Every program goes through run(), which
 * drops the caller's PG* variables, forces the C.UTF-8 locale, runs from the temporary folder, and
 * turns timeouts, crashes and non-zero exits into an Outcome with a readable error. m_initialised
 * decides between creating and restarting; m_running decides whether stop() and the destructor
 * have anything to do.
 */
#include "PostgresServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QVersionNumber>

#include <pwd.h>
#include <unistd.h>

namespace {

// initdb alone gets this longer bound. ToolTimeoutMs also bounds every program's start and the
// wait after a kill.
constexpr int InitdbTimeoutMs = 60000;
constexpr int ToolTimeoutMs = 30000;

// The newest server's folder of programs, or empty when none is installed.
QString findBinFolder()
{
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber bestVersion;
    // Each subfolder name is parsed as a version and compared numerically, so "16" beats "9.6",
    // where a plain string comparison would not.
    for (const QString& name : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = versions.filePath(name + QStringLiteral("/bin"));
        const QVersionNumber version = QVersionNumber::fromString(name);
        // A folder is taken only when both initdb and pg_ctl are executable there.
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable() &&
            QFileInfo(bin + QStringLiteral("/pg_ctl")).isExecutable() &&
            (best.isEmpty() || version > bestVersion)) {
            best = bin;
            bestVersion = version;
        }
    }
    return best;
}

// The effective user decides both the chown in start() and the runuser wrapping in run().
bool isRoot()
{
    return ::geteuid() == 0;
}

// The last lines of the server's log, to tell why it did not start.
QString logTail(const QString& path)
{
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly)) {
        return QString();
    }
    // The text is trimmed before splitting, so a final line break adds no empty last line.
    const QStringList lines = QString::fromUtf8(log.readAll()).trimmed().split(QLatin1Char('\n'));
    return lines.mid(qMax(0, lines.size() - 5)).join(QLatin1Char('\n'));
}

} // namespace

// The folder is right under /tmp rather than TMPDIR: a socket's path must stay short (at most
// 107 bytes), and the `postgres` user must be able to reach it.
PostgresServer::PostgresServer()
    : m_dir(QStringLiteral("/tmp/kvarnel-pg-XXXXXX")),
      m_port(20000 + static_cast<int>(QCoreApplication::applicationPid() % 20000))
{
}

PostgresServer::~PostgresServer()
{
    // If a fast stop fails, an immediate stop is tried, which does not wait for a clean shutdown.
    // The folder itself goes when m_dir is destroyed after this body.
    if (m_running && !stop()) {
        run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-w"),
             QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("stop")},
            true, ToolTimeoutMs);
    }
}

bool PostgresServer::start(QString* whyNot)
{
    // Once the cluster exists, a further start() only starts the server on it again and never runs
    // initdb a second time.
    if (m_initialised) {
        return startAgain(whyNot);
    }
    // This is set first because run() builds every program's path from it.
    m_binFolder = findBinFolder();
    if (m_binFolder.isEmpty()) {
        *whyNot = QStringLiteral("no PostgreSQL server under /usr/lib/postgresql/*/bin "
                                 "(the `postgresql` package)");
        return false;
    }
    if (!m_dir.isValid()) {
        *whyNot = QStringLiteral("cannot create a temporary folder: ") + m_dir.errorString();
        return false;
    }
    if (isRoot()) {
        const passwd* postgres = ::getpwnam("postgres");
        if (postgres == nullptr) {
            *whyNot = QStringLiteral("running as root and there is no `postgres` user to run "
                                     "the server as");
            return false;
        }
        // Only the folder itself is handed over; initdb, run as `postgres`, then creates `data`
        // inside it.
        if (::chown(QFile::encodeName(m_dir.path()).constData(), postgres->pw_uid,
                    postgres->pw_gid) != 0) {
            *whyNot = QStringLiteral("cannot give the temporary folder to `postgres`");
            return false;
        }
    }

    // --no-sync: a throwaway cluster need not reach the disk (a third of initdb's time).
    const QString data = m_dir.filePath(QStringLiteral("data"));
    // Runs as the server user. -U makes user() the cluster's superuser, and trust authentication
    // lets clients connect without a password.
    const Outcome initdb =
        run(QStringLiteral("initdb"),
            {QStringLiteral("-D"), data, QStringLiteral("-U"), user(),
             QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
             QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync")},
            true, InitdbTimeoutMs);
    if (!initdb.ok) {
        *whyNot = QStringLiteral("initdb failed: ") + initdb.error;
        return false;
    }
    // The settings go into the cluster's own configuration, so that starting it again needs
    // nothing more: a socket in our folder, no TCP at all, and no waiting for the disk.
    QFile config(data + QStringLiteral("/postgresql.conf"));
    // The file is appended to, so these lines come after the generated defaults and take
    // precedence over them.
    if (!config.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *whyNot = QStringLiteral("cannot write postgresql.conf: ") + config.errorString();
        return false;
    }
    // The leading line break keeps the first setting off the file's last line if the file does not
    // end with one.
    config.write(QStringLiteral("\nlisten_addresses = ''\n"
                                "unix_socket_directories = '%1'\n"
                                "port = %2\n"
                                "fsync = off\n"
                                "synchronous_commit = off\n"
                                "full_page_writes = off\n")
                     .arg(m_dir.path())
                     .arg(m_port)
                     .toUtf8());
    config.close();
    // This is set before the server starts, so if starting fails, a later startAgain() retries
    // only pg_ctl rather than creating the cluster again.
    m_initialised = true;
    return startServer(whyNot);
}

bool PostgresServer::startAgain(QString* whyNot)
{
    if (!m_initialised) {
        // start() and startAgain() hand over to each other only on opposite values of
        // m_initialised, so neither can loop.
        return start(whyNot);
    }
    // When the server is already running, this returns true without calling pg_ctl.
    return m_running || startServer(whyNot);
}

bool PostgresServer::startServer(QString* whyNot)
{
    const QString log = m_dir.filePath(QStringLiteral("log"));
    // With -w, pg_ctl waits until the server accepts connections, for at most 30 s (-t). The
    // process bound here is 35000 ms, so pg_ctl's own limit expires first and reports its own
    // error.
    const Outcome started = run(
        QStringLiteral("pg_ctl"),
        {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-l"), log,
         QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("start")},
        true, ToolTimeoutMs + 5000);
    // The log's last lines are added because pg_ctl's own message rarely says why the server
    // failed.
    if (!started.ok) {
        *whyNot = QStringLiteral("the server did not start: ") + started.error + QLatin1Char('\n') +
                  logTail(log);
        return false;
    }
    m_running = true;
    return true;
}

bool PostgresServer::stop()
{
    if (!m_running) {
        return true;
    }
    const Outcome stopped =
        run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-w"),
             QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("-m"),
             QStringLiteral("fast"), QStringLiteral("stop")},
            true, ToolTimeoutMs + 5000);
    // On failure m_running stays true, so the destructor still tries an immediate stop.
    if (stopped.ok) {
        m_running = false;
    }
    return stopped.ok;
}

QStringList PostgresServer::clientArguments() const
{
    // A host that is a path names the socket folder, and the port picks the socket file in it, so
    // no TCP is used.
    return {QStringLiteral("-h"),    socketFolder(),       QStringLiteral("-p"),
            QString::number(m_port), QStringLiteral("-U"), user()};
}

ArchiveSettings PostgresServer::archiveSettings(const QString& database) const
{
    ArchiveSettings settings;
    settings.onServer = true;
    settings.host = socketFolder();
    settings.port = port();
    settings.database = database;
    settings.user = user();
    return settings;
}

bool PostgresServer::createDatabase(const QString& name, QString* error)
{
    // Clients run as the calling user; *error is written only on failure.
    const Outcome created =
        run(QStringLiteral("createdb"), clientArguments() << name, false, ToolTimeoutMs);
    if (!created.ok) {
        *error = created.error;
    }
    return created.ok;
}

QString PostgresServer::psql(const QString& database, const QString& sql, QString* error)
{
    // -X: no ~/.psqlrc; -At: bare rows; ON_ERROR_STOP: a failing statement fails psql.
    const Outcome result =
        run(QStringLiteral("psql"),
            clientArguments() << QStringLiteral("-X") << QStringLiteral("-At")
                              << QStringLiteral("-v") << QStringLiteral("ON_ERROR_STOP=1")
                              << QStringLiteral("-d") << database << QStringLiteral("-c") << sql,
            false, ToolTimeoutMs);
    if (!result.ok) {
        *error = result.error;
        return QString();
    }
    // All trailing line breaks go: "1|a\n2|b\n" becomes "1|a\n2|b". A query returning no rows also
    // gives an empty string, but leaves *error untouched.
    QString rows = result.output;
    while (rows.endsWith(QLatin1Char('\n'))) {
        rows.chop(1);
    }
    return rows;
}

PostgresServer::Outcome PostgresServer::run(const QString& tool, const QStringList& arguments,
                                            bool asServer, int timeoutMs) const
{
    QString program = m_binFolder + QLatin1Char('/') + tool;
    QStringList programArguments = arguments;
    // As root, for example, initdb runs as "runuser -u postgres -- <bin>/initdb -D ...".
    if (asServer && isRoot()) {
        programArguments.prepend(program);
        programArguments =
            QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} +
            programArguments;
        program = QStringLiteral("runuser");
    }
    // None of the caller's PG* settings (PGHOST, PGDATABASE, PGOPTIONS...) may redirect the
    // tools; messages come in English.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Every variable whose name starts with "PG" is removed, whatever it is.
    for (const QString& key : environment.keys()) {
        if (key.startsWith(QStringLiteral("PG"))) {
            environment.remove(key);
        }
    }
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));

    QProcess process;
    process.setProcessEnvironment(environment);
    // `postgres` may not be allowed into the caller's working folder.
    process.setWorkingDirectory(m_dir.path());
    process.start(program, programArguments);
    Outcome outcome;
    // The message names `program`, which is runuser when wrapped, since that is what failed to
    // start.
    if (!process.waitForStarted(ToolTimeoutMs)) {
        outcome.error = program + QStringLiteral(": ") + process.errorString();
        return outcome;
    }
    if (!process.waitForFinished(timeoutMs)) {
        // The killed process is waited for again so that it is reaped. The message gives whole
        // seconds: 60000 ms becomes "60 s".
        process.kill();
        process.waitForFinished(ToolTimeoutMs);
        outcome.error = tool + QStringLiteral(" did not finish in %1 s").arg(timeoutMs / 1000);
        return outcome;
    }
    outcome.output = QString::fromUtf8(process.readAllStandardOutput());
    // A crash counts as a failure even when its exit code reads 0.
    outcome.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!outcome.ok) {
        // The reason falls back from the error output, to the standard output, to the bare exit
        // code.
        outcome.error = QString::fromUtf8(process.readAllStandardError()).trimmed();
        if (outcome.error.isEmpty()) {
            outcome.error = outcome.output.trimmed();
        }
        if (outcome.error.isEmpty()) {
            outcome.error =
                tool + QStringLiteral(" failed with exit code %1").arg(process.exitCode());
        }
    }
    return outcome;
}
