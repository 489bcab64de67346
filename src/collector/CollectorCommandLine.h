#pragma once

#include <QString>
#include <QStringList>

// The collector's command line. Read before the application object, like the console's, so
// that --help and a wrong option are answered the same way in a terminal, under cron or in
// the service's log.
namespace CollectorCommandLine {

struct Request {
    enum class Action { Run, Once, Status, ShowHelp, ShowVersion, Fail };
    Action action = Action::Run;
    // An absolute path, or empty for the user's usual data folder.
    QString dataFolder;
    // Minutes between cycles given on the command line; 0: the settings' interval.
    int intervalMinutes = 0;
    // What was wrong, in the user's words, for Fail.
    QString error;
};

// The longest interval accepted: a day.
inline constexpr int kMaxIntervalMinutes = 24 * 60;

Request parse(const QStringList& arguments);

QString helpText();

// Prints what a request for help, the version or a wrong command line asks for and gives the
// exit status: 0 for help and version, 2 for a wrong command line.
int answer(const Request& request, const QString& version);

} // namespace CollectorCommandLine
