/*
 * Turns the collector's arguments into a Request and answers the requests that need no application
 * object: help, version and a wrong command line. parse checks in this order: the parser's own
 * errors, positional arguments and empty values, then help and version, then the --once and
 * --status clash and the interval's range. Help and version win over every check after them. A
 * data folder is made absolute against the current directory. Each failure message starts with the
 * program's name and ends with a hint that points to --help.
 */
#include "collector/CollectorCommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>

#include <cstdio>

namespace CollectorCommandLine {

namespace {

const QString kHelpHint = QStringLiteral("Список параметров: kvarnel-collector --help");

Request failure(const QString& what)
{
    Request request;
    request.action = Request::Action::Fail;
    // The text becomes two lines: the mistake after the program's name, then the help hint.
    request.error = QStringLiteral("kvarnel-collector: ") + what + QLatin1Char('\n') + kHelpHint;
    return request;
}

// QCommandLineParser's own error texts are English; the user reads these instead.
QString describeMistake(const QCommandLineParser& parser, const QStringList& arguments)
{
    // Only the first unknown name is reported. A one-letter name is shown with one dash and a
    // longer one with two, so it reads as it would be typed.
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().constFirst();
        return QStringLiteral("неизвестный параметр «%1%2».")
            .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
    }
    // A value option given last with nothing after it makes the parser fail; finding it among the
    // raw arguments names that case.
    for (const QString& option : {QStringLiteral("--data-dir"), QStringLiteral("--interval")}) {
        if (arguments.contains(option)) {
            return QStringLiteral("после параметра «%1» нужно указать значение.").arg(option);
        }
    }
    // Any other failure keeps the parser's own text, in parentheses.
    return QStringLiteral("неверная командная строка (%1).").arg(parser.errorText());
}

} // namespace

Request parse(const QStringList& arguments)
{
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption once(QStringLiteral("once"));
    const QCommandLineOption status(QStringLiteral("status"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QString(),
                                     QStringLiteral("папка"));
    const QCommandLineOption interval(QStringLiteral("interval"), QString(),
                                      QStringLiteral("минуты"));

    QCommandLineParser parser;
    parser.addOptions({help, version, once, status, dataDir, interval});
    // These checks come before help and version, so a wrong option given beside --help still fails
    // with status 2.
    if (!parser.parse(arguments)) {
        return failure(describeMistake(parser, arguments));
    }
    if (!parser.positionalArguments().isEmpty()) {
        return failure(
            QStringLiteral("лишний аргумент «%1».").arg(parser.positionalArguments().constFirst()));
    }
    // An empty value, as in `--data-dir=`, passes the parser but is refused here. The message uses
    // the option's first name.
    for (const QCommandLineOption* option : {&dataDir, &interval}) {
        if (parser.isSet(*option) && parser.value(*option).isEmpty()) {
            return failure(QStringLiteral("после параметра «--%1» нужно указать значение.")
                               .arg(option->names().constFirst()));
        }
    }

    Request request;
    // Help is checked before version, and both come before the clash and interval checks, so
    // `--help --once --status` still shows help.
    if (parser.isSet(help)) {
        request.action = Request::Action::ShowHelp;
        return request;
    }
    if (parser.isSet(version)) {
        request.action = Request::Action::ShowVersion;
        return request;
    }
    if (parser.isSet(once) && parser.isSet(status)) {
        return failure(QStringLiteral("параметры «--once» и «--status» нельзя указывать вместе."));
    }
    if (parser.isSet(interval)) {
        bool number = false;
        // toInt fails on text such as `5m` and gives 0. Then 0 and 1441 are refused, while 1 and
        // 1440 are accepted.
        request.intervalMinutes = parser.value(interval).toInt(&number);
        if (!number || request.intervalMinutes < 1 ||
            request.intervalMinutes > kMaxIntervalMinutes) {
            return failure(QStringLiteral("интервал «%1» — не число минут от 1 до %2.")
                               .arg(parser.value(interval))
                               .arg(kMaxIntervalMinutes));
        }
    }
    if (parser.isSet(dataDir)) {
        // A relative path is resolved against the current directory and normalised, so `../data`
        // given from /srv/work becomes /srv/data.
        request.dataFolder =
            QDir::cleanPath(QDir::current().absoluteFilePath(parser.value(dataDir)));
    }
    // With neither flag set the action stays Run, the default.
    if (parser.isSet(once)) {
        request.action = Request::Action::Once;
    } else if (parser.isSet(status)) {
        request.action = Request::Action::Status;
    }
    return request;
}

// Written out rather than made by QCommandLineParser, whose headings are English.
QString helpText()
{
    return QStringLiteral(
        "Использование: kvarnel-collector [параметры]\n"
        "\n"
        "Сборщик Кварнели: по расписанию опрашивает весы, выбранные в окне «Сбор данных»,\n"
        "и сохраняет их новые регистрации в архив (файл Archive.db или сервер PostgreSQL,\n"
        "как задано в настройках архива). Работает без окна, обычно как служба systemd\n"
        "пользователя: systemctl --user enable --now kvarnel-collector\n"
        "\n"
        "Параметры:\n"
        "  -h, --help           Показать эту справку и выйти.\n"
        "  -v, --version        Показать версию программы и выйти.\n"
        "  --once               Выполнить один опрос и выйти (для cron и таймеров systemd).\n"
        "  --status             Показать состояние сбора по каждым весам и выйти.\n"
        "  --data-dir <папка>   Работать с папкой данных <папка> вместо\n"
        "                       ~/.local/share/Tovlin/Kvarnel/.\n"
        "  --interval <минуты>  Опрашивать весы с этим интервалом вместо заданного\n"
        "                       в окне «Сбор данных» (от 1 до 1440).\n"
        "\n"
        "Коды завершения:\n"
        "  0  работа завершена (для --once: опрос выполнен, даже если часть весов\n"
        "     не ответила);\n"
        "  1  опрос или чтение состояния выполнить не удалось;\n"
        "  2  неверная командная строка;\n"
        "  3  с этой папкой данных уже работает другой сборщик.\n");
}

int answer(const Request& request, const QString& version)
{
    // Run, Once and Status print nothing here and give 0.
    switch (request.action) {
    case Request::Action::ShowHelp:
        std::fputs(helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case Request::Action::ShowVersion:
        std::fputs((QStringLiteral("kvarnel-collector ") + version + QLatin1Char('\n'))
                       .toLocal8Bit()
                       .constData(),
                   stdout);
        return 0;
    case Request::Action::Fail:
        std::fputs((request.error + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
        return 2;
    case Request::Action::Run:
    case Request::Action::Once:
    case Request::Action::Status: break;
    }
    return 0;
}

} // namespace CollectorCommandLine
