#include "ShotData.h"

#include <QTime>

namespace ShotData {

namespace {

struct Goods {
    const char* code;
    const char* name;
    int minGr;
    int maxGr;
    int tareGr;
};

// 210 is packed on the line but missing from the catalogue, as happens when a unit keeps an
// old list.
const Goods kGoods[] = {
    {"101", "Гречка ядрица 900 г", 895, 925, 12},  {"102", "Рис круглозерный 800 г", 795, 820, 10},
    {"103", "Сахар-песок 1 кг", 995, 1030, 8},     {"104", "Пшено шлифованное 900 г", 895, 925, 12},
    {"105", "Соль поваренная 1 кг", 995, 1025, 6},
};
const Goods kStranger = {"210", "Горох колотый 800 г", 800, 820, 10};

struct Operator {
    const char* code;
    const char* name;
    const char* pin;
};

const Operator kOperators[] = {
    {"1", "Иванова Мария Петровна", "4821"},
    {"2", "Петров Сергей Иванович", "7305"},
    {"3", "Сидорова Анна Викторовна", "1962"},
};

// A run of packs of one goods item by one operator.
struct Run {
    const Goods* goods;
    const Operator* person;
    int count;
    int lowestGr; // the usual spread of the weights
    int highestGr;
    QList<int> lightPacks; // weights of single packs below the spread
};

// A fixed generator, so that every build draws the same pictures.
class Numbers {
public:
    int next(int lowest, int highest)
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return lowest +
               static_cast<int>((m_state >> 33) % static_cast<quint64>(highest - lowest + 1));
    }

private:
    quint64 m_state = 20240312;
};

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QByteArray quoted(const QString& value)
{
    return '"' + value.toUtf8() + '"';
}

} // namespace

QStringList catalogueSql()
{
    QStringList statements;
    for (const Goods& goods : kGoods) {
        statements << QStringLiteral("INSERT INTO packTable (isDefault, code, name, nameLowerCase, "
                                     "minGr, maxGr, tareGr) VALUES (0, '%1', '%2', '%3', '%4', "
                                     "'%5', '%6')")
                          .arg(text(goods.code), text(goods.name), text(goods.name).toLower())
                          .arg(goods.minGr)
                          .arg(goods.maxGr)
                          .arg(goods.tareGr);
    }
    for (const Operator& person : kOperators) {
        statements << QStringLiteral("INSERT INTO operatorTable (code, name, pin) VALUES ('%1', "
                                     "'%2', '%3')")
                          .arg(text(person.code), text(person.name), text(person.pin));
    }
    statements << QStringLiteral("INSERT INTO packNominal (code, nominalGr) VALUES ('101', 900), "
                                 "('102', 800), ('104', 900)");
    return statements;
}

QStringList unitsSql(quint16 firstPort, quint16 secondPort, quint16 silentPort)
{
    const QString insert = QStringLiteral(
        "INSERT INTO scales (used, usedForRegs, connection, name, scalesCode, activeGoods, "
        "isOnline) VALUES (%1, %2, '127.0.0.1:%3', '%4', '%5', '<Все>', '')");
    return {insert.arg(1).arg(1).arg(firstPort).arg(QStringLiteral("Линия 1 — крупы"),
                                                    text(kFirstUnitCode)),
            insert.arg(1)
                .arg(0)
                .arg(secondPort)
                .arg(QStringLiteral("Линия 2 — сахар"), text(kSecondUnitCode)),
            insert.arg(0)
                .arg(0)
                .arg(silentPort)
                .arg(QStringLiteral("Склад — резерв"), QStringLiteral("10473"))};
}

QByteArray registrationDocument()
{
    const Operator& ivanova = kOperators[0];
    const Operator& petrov = kOperators[1];
    const Operator& sidorova = kOperators[2];
    // Buckwheat meets its nominal; the rice falls short on the mean and has too many packs
    // below T1; sugar has no nominal; the peas are not in the catalogue.
    const Run runs[] = {
        {&kGoods[0], &ivanova, 28, 898, 921, {893}},
        {&kGoods[1], &petrov, 30, 788, 809, {781, 783}},
        {&kGoods[2], &ivanova, 20, 996, 1034, {}},
        {&kGoods[0], &petrov, 12, 899, 918, {}},
        {&kStranger, &sidorova, 8, 801, 816, {}},
    };
    Numbers numbers;
    QTime time(8, 0, 0);
    QByteArray document = "{\"reportTable\": [";
    int id = 0;
    for (const Run& run : runs) {
        for (int pack = 0; pack < run.count; ++pack) {
            const int light = static_cast<int>(run.lightPacks.size());
            // The light packs fall in the middle of the run, not at its edges.
            const int lightIndex = pack - run.count / 2;
            const int weight = lightIndex >= 0 && lightIndex < light
                                   ? run.lightPacks[lightIndex]
                                   : numbers.next(run.lowestGr, run.highestGr);
            ++id;
            document += id == 1 ? "\n" : ",\n";
            document += "{\"id\": " + QByteArray::number(id) +
                        ", \"number\": " + QByteArray::number(id) + ", \"datetime\": " +
                        quoted(kDay.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
                               time.toString(QStringLiteral("HH:mm:ss"))) +
                        ", \"scalesCode\": " + quoted(text(kFirstUnitCode)) +
                        ", \"packCode\": " + quoted(text(run.goods->code)) +
                        ", \"packName\": " + quoted(text(run.goods->name)) +
                        ", \"operatorCode\": " + quoted(text(run.person->code)) +
                        ", \"operatorName\": " + quoted(text(run.person->name)) +
                        ", \"weightGr\": " + QByteArray::number(weight) +
                        ", \"minGr\": " + QByteArray::number(run.goods->minGr) +
                        ", \"maxGr\": " + QByteArray::number(run.goods->maxGr) +
                        ", \"tareGr\": " + QByteArray::number(run.goods->tareGr) + "}";
            time = time.addSecs(numbers.next(18, 42));
        }
        // A break between runs: longer than a minute, so it is no work time.
        time = time.addSecs(numbers.next(240, 600));
    }
    return document + "\n]}\n";
}

} // namespace ShotData
