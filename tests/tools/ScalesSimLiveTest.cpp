// Live simulated units stand in for a plant at work in the collector's tests: what they answer
// for a period, and what they say they made, must be exactly right, or those tests would judge
// the collector by a wrong yardstick.
#include "LocalZone.h"
#include "ScalesSimulator.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSet>
#include <QThread>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// One limit shared by get and waitUntil, covering both a single HTTP answer and the wait for
// enough registrations.
constexpr int kWaitMs = 30000;
// A zone with summer time: the units' clocks follow it.
constexpr const char* kZone = "Europe/Berlin";
const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

struct Answer {
    int status = 0;
    QByteArray body;
};

// Blocks on a local event loop until the reply finishes or kWaitMs pass. The proxy is switched off
// so the request goes straight to the simulator. A timeout raises no error of its own and shows
// only in the status and body returned.
Answer get(const QUrl& url)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit finished again, so the loop is entered only
    // while it is still running.
    if (!reply->isFinished()) {
        loop.exec();
    }
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  reply->readAll()};
    reply->deleteLater();
    return answer;
}

// A body that is not JSON is reported with its first 200 bytes. The table then comes back empty
// instead of ending the test.
QJsonArray table(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << body.left(200).toStdString();
    return document.object().value(QStringLiteral("reportTable")).toArray();
}

// Everything the unit says it made, including registrations rolled out of its memory; the tests
// treat this list as the truth.
QJsonArray made(const ScalesSimulator& simulator, int unit)
{
    return table(get(simulator.url(unit, QStringLiteral("/get_simMade"))).body);
}

// The registrations the unit still holds, narrowed by a query string built by query() when one is
// given.
QJsonArray held(const ScalesSimulator& simulator, int unit, const QString& query = {})
{
    return table(get(simulator.url(unit, QStringLiteral("/get_reportTable") + query)).body);
}

// Compared as plain wall-clock readings, as the unit's clock knows no zone.
QDateTime reading(const QString& text)
{
    QDateTime time = QDateTime::fromString(text, kFormat);
    // Labelling the reading UTC keeps QDateTime from applying a local zone, so the hour that
    // repeats when summer time ends is neither shifted nor merged.
    time.setTimeSpec(Qt::UTC);
    return time;
}

QDateTime stampOf(const QJsonValue& registration)
{
    return reading(registration.toObject().value(QStringLiteral("datetime")).toString());
}

qint64 idOf(const QJsonValue& registration)
{
    return registration.toObject().value(QStringLiteral("id")).toInteger();
}

// The wall clock of the zone now, read the same way as a stamp.
QDateTime wallClockNow(qint64 offsetSeconds = 0)
{
    const QDateTime local = QDateTime::currentDateTimeUtc()
                                .addSecs(offsetSeconds)
                                .toTimeZone(QTimeZone(QByteArray(kZone)));
    // Milliseconds are dropped to match whole-second stamps, and the result is labelled UTC just
    // as reading does, so it compares directly with stamps.
    return QDateTime(local.date(), local.time().addMSecs(-local.time().msec()), Qt::UTC);
}

bool waitUntil(const std::function<bool()>& condition)
{
    return WaitUntil(condition, kWaitMs);
}

QString query(const QString& from, const QString& to)
{
    QString text;
    // A null bound leaves its parameter out, and blanks become %20, so "2025-10-26 02:00:00" is
    // sent as "2025-10-26%2002:00:00".
    if (!from.isNull()) {
        text += QStringLiteral("fromDateTime=") + QString(from).replace(' ', QStringLiteral("%20"));
    }
    if (!to.isNull()) {
        text += (text.isEmpty() ? QString() : QStringLiteral("&")) + QStringLiteral("toDateTime=") +
                QString(to).replace(' ', QStringLiteral("%20"));
    }
    return text.isEmpty() ? text : QStringLiteral("?") + text;
}

class ScalesSimLiveTest : public ::testing::Test {
protected:
    // A fixture member, so it is built before any simulator in a test body and lasts the whole
    // test.
    LocalZone m_zone{kZone};
};

TEST_F(ScalesSimLiveTest, UnitsRegisterFromTheStartWithTheirOwnClocksAndRisingIds)
{
    // Unit 1's clock runs three hours ahead, so its stamps are moved back by this amount before
    // being held against the test's own wall clock.
    constexpr qint64 kAhead = 3 * 3600;
    const QDateTime started = wallClockNow();
    ScalesSimulator simulator(2, {QStringLiteral("--live"), QStringLiteral("600"),
                                  QStringLiteral("--code"), QStringLiteral("700"),
                                  QStringLiteral("--unit-clock-offset"),
                                  QStringLiteral("1:%1").arg(kAhead)});
    ASSERT_TRUE(simulator.isRunning());
    // Only unit 1 is waited on; unit 0 started at the same moment and must have at least one
    // registration by then.
    ASSERT_TRUE(waitUntil([&] { return made(simulator, 1).size() >= 5; }));

    for (int unit = 0; unit < 2; ++unit) {
        SCOPED_TRACE(unit);
        const QJsonArray everything = made(simulator, unit);
        // Taken after the made list is read, so every stamp in that list must be at or before this
        // moment.
        const QDateTime ended = wallClockNow();
        const qint64 offset = unit == 1 ? kAhead : 0;
        ASSERT_GE(everything.size(), 1);
        for (qsizetype index = 0; index < everything.size(); ++index) {
            const QJsonObject registration = everything[index].toObject();
            // Ids start at 1 and rise by one with no gap, and each unit's code is 700 plus its
            // index because of --code 700.
            EXPECT_EQ(idOf(registration), index + 1);
            EXPECT_EQ(registration.value(QStringLiteral("scalesCode")).toString(),
                      QStringLiteral("%1").arg(700 + unit));
            const QDateTime stamp = stampOf(registration).addSecs(-offset);
            EXPECT_GE(stamp, started) << stamp.toString(kFormat).toStdString();
            EXPECT_LE(stamp, ended) << stamp.toString(kFormat).toStdString();
            if (index > 0) {
                EXPECT_GE(stampOf(registration), stampOf(everything[index - 1]));
                EXPECT_EQ(registration.value(QStringLiteral("number")).toInt(), index + 1);
            }
        }
    }
}

TEST_F(ScalesSimLiveTest, MemoryKeepsTheLastRegistrationsAndTheMadeListAddsTheRolledOver)
{
    constexpr int kMemory = 5;
    ScalesSimulator simulator({QStringLiteral("--live"), QStringLiteral("600"),
                               QStringLiteral("--memory"), QString::number(kMemory)});
    ASSERT_TRUE(waitUntil([&] { return made(simulator, 0).size() > 2 * kMemory; }));

    // before is read first, the held list next, and everything last. So the newest held id must
    // lie between before and everything.size(); for example, with 11 made before, it is at least
    // 11.
    const qsizetype before = made(simulator, 0).size();
    const QJsonArray kept = held(simulator, 0);
    const QJsonArray everything = made(simulator, 0);
    ASSERT_EQ(kept.size(), kMemory);
    // The held ones are the newest when asked: their last is neither older than what was made
    // before nor newer than what was made after.
    EXPECT_GE(idOf(kept.last()), before);
    EXPECT_LE(idOf(kept.last()), everything.size());
    for (qsizetype index = 0; index < kept.size(); ++index) {
        const qint64 id = idOf(kept[index]);
        // The held ids are consecutive, and each entry equals the made list's entry at id - 1,
        // because made ids start at 1.
        EXPECT_EQ(id, idOf(kept.first()) + index);
        ASSERT_LE(id, everything.size());
        EXPECT_EQ(kept[index].toObject(), everything[id - 1].toObject()) << id;
    }
    for (qsizetype index = 0; index < everything.size(); ++index) {
        EXPECT_EQ(idOf(everything[index]), index + 1);
    }
}

TEST_F(ScalesSimLiveTest, PeriodAnswersExactlyTheHeldRegistrationsWithin)
{
    ScalesSimulator simulator({QStringLiteral("--live"), QStringLiteral("600")});
    // Four seconds stamped: the first three are complete once the fourth has begun.
    QList<QDateTime> seconds;
    ASSERT_TRUE(waitUntil([&] {
        seconds.clear();
        for (const QJsonValue& registration : made(simulator, 0)) {
            if (seconds.isEmpty() || seconds.last() != stampOf(registration)) {
                seconds.append(stampOf(registration));
            }
        }
        return seconds.size() >= 4;
    }));
    const auto text = [](const QDateTime& time) { return time.toString(kFormat); };
    const QString first = text(seconds[0]);
    const QString second = text(seconds[1]);
    const QString third = text(seconds[2]);
    // An hour past the fourth second lies after everything made, so that period must answer an
    // empty table.
    const QString later = text(seconds[3].addSecs(3600));
    struct Case {
        QString from;
        QString to;
        QString name;
    };
    const std::vector<Case> cases{
        {first, first, QStringLiteral("one second")},
        {second, third, QStringLiteral("two seconds, both bounds included")},
        {seconds[0].date().toString(Qt::ISODate), second, QStringLiteral("from a whole day")},
        {QString(), first, QStringLiteral("no lower bound")},
        {later, later, QStringLiteral("after everything")},
    };
    // A date alone stands for the day's first second.
    const auto lowest = [](const QString& bound) {
        // A bound of exactly ten characters is taken as a date in yyyy-MM-dd; anything else is
        // read as a full stamp.
        return bound.size() == 10
                   ? QDateTime(QDate::fromString(bound, Qt::ISODate), QTime(0, 0), Qt::UTC)
                   : reading(bound);
    };
    for (const Case& period : cases) {
        SCOPED_TRACE(period.name.toStdString());
        const Answer answer =
            get(simulator.url(QStringLiteral("/get_reportTable") + query(period.from, period.to)));
        EXPECT_EQ(answer.status, 200);
        // The expected table is rebuilt from the made list after the answer arrives. Every upper
        // bound here is a finished second or a future one, so registrations made in between cannot
        // change it.
        const QDateTime to = reading(period.to);
        QJsonArray expected;
        for (const QJsonValue& registration : made(simulator, 0)) {
            const QDateTime stamp = stampOf(registration);
            // Both bounds are inclusive, and a missing lower bound admits everything up to `to`.
            if ((period.from.isNull() || stamp >= lowest(period.from)) && stamp <= to) {
                expected.append(registration);
            }
        }
        EXPECT_EQ(table(answer.body), expected);
        if (expected.isEmpty()) {
            // An empty answer is also compared byte for byte against the exact text the unit
            // sends.
            EXPECT_EQ(answer.body, QByteArray("{\"reportTable\": []}\n"));
        }
    }
    // A period the unit cannot read gets no guess.
    EXPECT_EQ(get(simulator.url(QStringLiteral("/get_reportTable?fromDateTime=yesterday"))).status,
              400);
}

TEST_F(ScalesSimLiveTest, StampsGoBackWhenSummerTimeEndsAndPeriodsReadTheWallClock)
{
    // The unit's clock a second and a half before summer time ends: 03:00 turns back to 02:00.
    const QDateTime change(QDate(2025, 10, 26), QTime(1, 0), Qt::UTC);
    const qint64 offset = QDateTime::currentDateTimeUtc().secsTo(change) - 2;
    ScalesSimulator simulator({QStringLiteral("--live"), QStringLiteral("600"),
                               QStringLiteral("--clock-offset"), QString::number(offset)});
    const QString lastSummer = QStringLiteral("2025-10-26 02:59:59");
    const QString firstWinter = QStringLiteral("2025-10-26 02:00:01");
    // Stamp texts are fixed-width, so they compare correctly as strings. A last stamp from
    // 02:00:01 up to before 02:10:00 can only come after the clock has turned back, because the
    // run starts in the last summer seconds near 02:59:58.
    ASSERT_TRUE(waitUntil([&] {
        const QJsonArray everything = made(simulator, 0);
        return !everything.isEmpty() &&
               everything.last().toObject().value(QStringLiteral("datetime")).toString() >=
                   firstWinter &&
               everything.last().toObject().value(QStringLiteral("datetime")).toString() <
                   QStringLiteral("2025-10-26 02:10:00");
    }));
    const QJsonArray everything = made(simulator, 0);
    QSet<qint64> summer;
    QSet<qint64> winter;
    // Stamps from 02:30 on belong to the final summer seconds and earlier ones to the first winter
    // seconds, since the test runs only briefly.
    for (const QJsonValue& registration : everything) {
        const QString stamp = registration.toObject().value(QStringLiteral("datetime")).toString();
        (stamp >= QStringLiteral("2025-10-26 02:30:00") ? summer : winter)
            .insert(idOf(registration));
    }
    ASSERT_FALSE(summer.isEmpty());
    ASSERT_FALSE(winter.isEmpty());
    // Every summer registration came before every winter one, though stamped later.
    EXPECT_LT(*std::max_element(summer.begin(), summer.end()),
              *std::min_element(winter.begin(), winter.end()));
    // The whole hour by the wall clock holds both.
    const QJsonArray hour =
        held(simulator, 0,
             query(QStringLiteral("2025-10-26 02:00:00"), QStringLiteral("2025-10-26 02:59:59")));
    QSet<qint64> inHour;
    for (const QJsonValue& registration : hour) {
        inHour.insert(idOf(registration));
    }
    // QSet::contains with a set checks that every member is present, so the whole wall-clock hour
    // returns registrations from both passes through it.
    EXPECT_TRUE(inHour.contains(summer));
    EXPECT_TRUE(inHour.contains(winter));
    // Its last second by the summer clock holds only summer registrations.
    const QJsonArray lastSecond = held(simulator, 0, query(lastSummer, lastSummer));
    // The winter pass has not yet reached 02:59:59, so this second must hold summer registrations
    // only, and at least one of them.
    EXPECT_FALSE(lastSecond.isEmpty());
    for (const QJsonValue& registration : lastSecond) {
        EXPECT_TRUE(summer.contains(idOf(registration))) << idOf(registration);
    }
}

} // namespace
