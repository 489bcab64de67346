#pragma once

#include <QString>
#include <QStringList>

// The program's command line. It is read before any application object exists, so that
// --help, --version and a wrong option are answered without a display and without a window.
// Qt's own options (-platform, -style and the like) pass through: QApplication takes them.
namespace CommandLine {

struct Request {
    enum class Action { Run, ShowHelp, ShowVersion, Fail };
    Action action = Action::Run;
    // An absolute path, or empty for the user's usual data folder.
    QString dataFolder;
    // What was wrong, in the user's words, for Fail.
    QString error;
};

// The arguments as the program got them, the program's own name first.
QStringList arguments(int argc, char** argv);

Request parse(const QStringList& arguments);

// "Кварнель 1.0.0.1": the version as the window caption shows it.
QString versionLine();

QString helpText();

// Prints what a request other than Run asks for and gives the exit status: 0 for help and
// version, 2 for a wrong command line.
int answer(const Request& request);

} // namespace CommandLine
