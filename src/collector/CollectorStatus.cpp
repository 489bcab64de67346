/*
 * Builds the --status report: one line per unit with its last success, today's count, the waiting
 * rows and the last error, plus a warning when CollectionState finds the unit stale. print reads
 * the settings first, for the stale threshold, and then the states from the archive. If either
 * read fails, print writes the reason and gives 1.
 */
#include "collector/CollectorStatus.h"

#include "collection/CollectionSettings.h"
#include "collection/CollectionState.h"
#include "collector/SettingsSource.h"
#include "text/LocaleTexts.h"

#include <cstdio>

namespace CollectorStatus {

namespace {

QString momentText(const QDateTime& moment)
{
    // An invalid moment means the unit has never been polled successfully; a valid one is shown in
    // local time.
    return moment.isValid() ? LocaleTexts::dateTimeText(moment.toLocalTime())
                            : QStringLiteral("никогда");
}

QString unitLine(const UnitState& state, const QDateTime& now, int staleMinutes)
{
    // The three strings fill %1 to %3 in one call; each number after them fills the lowest marker
    // left, first %4 and then %5.
    QString line =
        QStringLiteral("«%1» (код %2): последний успешный опрос — %3, получено сегодня — "
                       "%4, ждут отправки на сервер — %5")
            .arg(state.name, state.scalesCode, momentText(state.lastSuccess))
            .arg(state.receivedToday)
            .arg(state.waiting);
    line += state.lastError.isEmpty() ? QStringLiteral(", ошибок нет")
                                      : QStringLiteral(", последняя ошибка: ") + state.lastError;
    const QString stale = CollectionState::StaleText(state, now, staleMinutes);
    // An empty text means the unit is within the threshold; otherwise the warning goes on its own
    // indented line.
    if (!stale.isEmpty()) {
        line += QStringLiteral("\n  ВНИМАНИЕ: ") + stale;
    }
    return line;
}

void printError(const QString& text)
{
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
}

} // namespace

QString text(const QList<UnitState>& states, const QDateTime& now, int staleMinutes)
{
    // An empty list gives a single note instead of no output, ending in a newline like the unit
    // lines do.
    if (states.isEmpty()) {
        return QStringLiteral("Сборщик ещё не опрашивал ни одних весов: в архиве нет сведений о "
                              "сборе. Выберите весы в окне «Сбор данных» на вкладке «Весы».\n");
    }
    QString result;
    for (const UnitState& state : states) {
        result += unitLine(state, now, staleMinutes) + QLatin1Char('\n');
    }
    return result;
}

int print(const QString& dataFolder)
{
    CollectionSettings settings;
    QString error;
    SettingsSource source(dataFolder);
    if (!source.read(&settings, &error)) {
        printError(QStringLiteral("Не удалось прочитать настройки сбора данных из базы Kvarnel.db "
                                  "в папке данных: закройте программы, которые могут её держать, "
                                  "и повторите.\n") +
                   error);
        return 1;
    }
    QList<UnitState> states;
    if (!CollectionState::Load(dataFolder, &states, &error)) {
        printError(QStringLiteral("Не удалось прочитать состояние сбора из архива Archive.db в "
                                  "папке данных: проверьте права доступа к файлу и повторите.\n") +
                   error);
        return 1;
    }
    // The current time is taken in UTC; momentText converts to local time only for display.
    std::fputs(text(states, QDateTime::currentDateTimeUtc(), settings.staleMinutes)
                   .toLocal8Bit()
                   .constData(),
               stdout);
    return 0;
}

} // namespace CollectorStatus
