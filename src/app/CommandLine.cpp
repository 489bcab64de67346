/*
 * Turns the program's arguments into a Request before the application object exists, and answers
 * the requests that end the run. parse first lets firstMistake check every argument so that the
 * user gets a Russian message, then hands the list to QCommandLineParser, which knows the three
 * own options and, hidden from help, the Qt ones. Any positional argument fails. answer prints
 * help or version to stdout and returns 0, prints an error to stderr and returns 2, and returns 0
 * for Run so that the caller goes on.
 */
#include "app/CommandLine.h"

#include "app/TMainForm.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>

#include <cstdio>
#include <optional>

namespace CommandLine {

namespace {

const QString kHelpHint = QStringLiteral("Список параметров: kvarnel --help");

// An option's name without dashes and whether a value must follow it.
struct QtOption {
    const char* name;
    bool takesValue;
};

// The options QApplication and its platform plugins take out of the command line themselves.
// They are accepted here unseen, so that the parse before the application object does not
// refuse them.
constexpr QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"geometry", true},
    {"qwindowtitle", true},    {"title", true},
    {"qwindowicon", true},     {"icon", true},
    {"display", true},         {"name", true},
    {"session", true},         {"style", true},
    {"stylesheet", true},      {"qmljsdebugger", true},
    {"reverse", false},        {"widgetcount", false},
    {"nograb", false},         {"dograb", false},
    {"sync", false},
};

// Function-local statics, so takesValue and parse share the same option objects.
const QCommandLineOption& helpOption()
{
    static const QCommandLineOption option(
        QStringList{QStringLiteral("h"), QStringLiteral("help")});
    return option;
}

const QCommandLineOption& versionOption()
{
    static const QCommandLineOption option(
        QStringList{QStringLiteral("v"), QStringLiteral("version")});
    return option;
}

const QCommandLineOption& dataDirOption()
{
    // The value name "папка" is what makes the option take a value, both for the parser and for
    // takesValue.
    static const QCommandLineOption option(QStringLiteral("data-dir"), QString(),
                                           QStringLiteral("папка"));
    return option;
}

// Whether the option of that name takes a value; nullopt for a name nobody knows.
std::optional<bool> takesValue(const QString& name)
{
    for (const QCommandLineOption* option : {&helpOption(), &versionOption(), &dataDirOption()}) {
        if (option->names().contains(name)) {
            // help and version have no value name, giving false; data-dir gives true.
            return !option->valueName().isEmpty();
        }
    }
    for (const QtOption& option : kQtOptions) {
        if (name == QLatin1String(option.name)) {
            return option.takesValue;
        }
    }
    return std::nullopt;
}

Request failure(const QString& what)
{
    Request request;
    request.action = Request::Action::Fail;
    // For example "kvarnel: лишний аргумент «x»." followed on the next line by the hint.
    request.error = QStringLiteral("kvarnel: ") + what + QLatin1Char('\n') + kHelpHint;
    return request;
}

// The first wrong argument, said in the user's words; empty when every option is known and
// has a value exactly where it needs one. QCommandLineParser would say the same in English.
QString firstMistake(const QStringList& arguments)
{
    // Index 0 is the program's own name; "--" ends the options, and whatever follows it is not
    // checked here.
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        if (argument == QLatin1String("--")) {
            break;
        }
        // A lone "-" and any word without a dash are positional; parse refuses them afterwards.
        if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-'))) {
            continue;
        }
        // One dash and two are treated alike, as in parse's long-option mode: "--data-dir=/tmp"
        // gives body "data-dir=/tmp", name "data-dir" and typed "--data-dir".
        const QString body = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype assign = body.indexOf(QLatin1Char('='));
        const QString name = assign < 0 ? body : body.left(assign);
        const QString typed =
            assign < 0 ? argument : argument.left(argument.indexOf(QLatin1Char('=')));
        const std::optional<bool> needsValue = takesValue(name);
        if (!needsValue) {
            return QStringLiteral("неизвестный параметр «%1».").arg(typed);
        }
        if (!*needsValue) {
            if (assign >= 0) {
                return QStringLiteral("параметр «%1» не принимает значения.").arg(typed);
            }
            continue;
        }
        QString value;
        if (assign >= 0) {
            value = body.mid(assign + 1);
        } else if (index + 1 < arguments.size()) {
            // The next argument is taken as the value and skipped, so it is not checked as an
            // option itself.
            value = arguments[++index];
        }
        // A folder left out before another option would otherwise be taken for that option.
        if (value.isEmpty() || (assign < 0 && value.startsWith(QLatin1Char('-')))) {
            if (name == QLatin1String("data-dir")) {
                return QStringLiteral("после параметра «%1» нужно указать папку данных.")
                    .arg(typed);
            }
            return QStringLiteral("после параметра «%1» нужно указать значение.").arg(typed);
        }
    }
    return {};
}

} // namespace

QStringList arguments(int argc, char** argv)
{
    QStringList result;
    for (int index = 0; index < argc; ++index) {
        result << QString::fromLocal8Bit(argv[index]);
    }
    return result;
}

Request parse(const QStringList& arguments)
{
    const QString mistake = firstMistake(arguments);
    if (!mistake.isEmpty()) {
        return failure(mistake);
    }

    QCommandLineParser parser;
    // "-platform" is one of Qt's options, not "-p -l -a ...".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(helpOption());
    parser.addOption(versionOption());
    parser.addOption(dataDirOption());
    for (const QtOption& qtOption : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(qtOption.name));
        if (qtOption.takesValue) {
            option.setValueName(QStringLiteral("value"));
        }
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    if (!parser.parse(arguments)) {
        // Causes firstMistake already catches never get here; any other parser error is quoted
        // inside the Russian sentence in the parser's own words.
        return failure(QStringLiteral("неверная командная строка (%1).").arg(parser.errorText()));
    }
    if (!parser.positionalArguments().isEmpty()) {
        return failure(
            QStringLiteral("лишний аргумент «%1».").arg(parser.positionalArguments().constFirst()));
    }

    Request request;
    // Help wins over version, and version over a data folder, when several are given.
    if (parser.isSet(helpOption())) {
        request.action = Request::Action::ShowHelp;
    } else if (parser.isSet(versionOption())) {
        request.action = Request::Action::ShowVersion;
    } else if (parser.isSet(dataDirOption())) {
        // A relative folder is resolved against the current directory and cleaned: "../data" typed
        // in /home/u/work gives /home/u/data.
        request.dataFolder =
            QDir::cleanPath(QDir::current().absoluteFilePath(parser.value(dataDirOption())));
    }
    return request;
}

QString versionLine()
{
    return QStringLiteral("Кварнель ") + TMainForm::versionText();
}

// Written out rather than made by QCommandLineParser, whose headings are English.
QString helpText()
{
    return QStringLiteral(
        "Использование: kvarnel [параметры]\n"
        "\n"
        "Кварнель — пульт упаковочного участка для сетевых весов-дозаторов: справочники\n"
        "товаров и операторов, поиск весов в локальных сетях, загрузка справочников в весы,\n"
        "выгрузка регистраций взвешиваний, отчеты и контроль наполнения.\n"
        "\n"
        "Параметры:\n"
        "  -h, --help           Показать эту справку и выйти.\n"
        "  -v, --version        Показать версию программы и выйти.\n"
        "  --data-dir <папка>   Хранить данные (базу Kvarnel.db, журнал tLog.txt, документы\n"
        "                       обмена с весами) в указанной папке вместо\n"
        "                       ~/.local/share/Tovlin/Kvarnel/. Недостающая папка создаётся\n"
        "                       с доступом только для владельца. Так ведут два участка на\n"
        "                       одном компьютере или открывают копию данных для службы\n"
        "                       поддержки.\n"
        "\n"
        "Принимаются и стандартные параметры Qt, например -platform и -style.\n");
}

int answer(const Request& request)
{
    switch (request.action) {
    case Request::Action::ShowHelp:
        std::fputs(helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case Request::Action::ShowVersion:
        std::fputs((versionLine() + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
        return 0;
    case Request::Action::Fail:
        std::fputs((request.error + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
        // Exit code 2 marks a wrong command line, apart from the 0 of a normal answer.
        return 2;
    case Request::Action::Run: break;
    }
    // Reached only for Run: nothing is printed and the caller carries on starting the program.
    return 0;
}

} // namespace CommandLine
