#pragma once

#include "support/BenchSupport.h"

#include <QDate>
#include <QFile>
#include <QString>

#include <cstdio>
#include <string>
#include <vector>

// Registration documents as the units write them, for the benchmarks that import them: the
// same registrations on every run and every machine.
namespace BenchDocuments {

inline constexpr int kGoods = 1000;
inline constexpr int kOperators = 100;

struct Row {
    qint32 regId = 0;
    qint32 number = 0;
    std::string date, scalesCode, packCode, packName, operatorCode, operatorName;
    qint32 weightGr = 0, minGr = 0, maxGr = 0, tareGr = 0;
};

inline const char* const kProducts[] = {"Печенье овсяное",   "Сахар-песок",   "Крупа гречневая",
                                        "Конфеты «Ромашка»", "Орехи грецкие", "Чай чёрный",
                                        "Кофе молотый",      "Мука пшеничная"};
inline const char* const kSurnames[] = {"Иванова",   "Петрова",  "Сидорова",
                                        "Кузнецова", "Смирнова", "Попова"};
inline const char* const kInitials[] = {"А.В.", "Е.Н.", "О.П.", "М.С.", "Т.И."};

// Distinct for every code up to 1,800.
inline std::string goodsName(int code)
{
    return std::string(kProducts[code % 8]) + " " + std::to_string(100 + code % 900) + " г";
}

inline std::string operatorName(int code)
{
    return std::string(kSurnames[code % 6]) + " " + kInitials[code % 5];
}

// The units' local time stamp ("yyyy-mm-dd hh:nn:ss") of a second counted from the midnight
// of `firstDay`.
inline std::string timeStamp(const QDate& firstDay, qint64 second)
{
    const QDate day = firstDay.addDays(second / 86400);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02lld:%02lld:%02lld", day.year(), day.month(),
                  day.day(), second / 3600 % 24, second / 60 % 60, second % 60);
    return text;
}

// The registrations of one shift after another, from 08:00 of `firstDay` on, a few seconds
// apart. About one in a thousand has no weight.
inline std::vector<Row> generateRows(int count, const QDate& firstDay)
{
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(count));
    BenchData::Random random(20230517);
    qint64 second = 8 * 3600;
    for (int index = 0; index < count; ++index) {
        Row row;
        const int goods = 1 + random.below(kGoods);
        const int who = 1 + random.below(kOperators);
        row.regId = index + 1;
        row.number = index + 1;
        row.date = timeStamp(firstDay, second);
        row.scalesCode = "10" + std::to_string(123 + index % 3);
        row.packCode = std::to_string(goods);
        row.packName = goodsName(goods);
        row.operatorCode = std::to_string(who);
        row.operatorName = operatorName(who);
        row.minGr = 200 + goods % 19 * 50;
        row.maxGr = row.minGr + 10 + goods % 41;
        row.tareGr = 5 + goods % 36;
        row.weightGr =
            random.below(1000) == 0 ? 0 : row.minGr - 15 + random.below(row.maxGr - row.minGr + 30);
        second += 1 + random.below(3);
        rows.push_back(std::move(row));
    }
    return rows;
}

inline void appendJson(std::string& out, const Row& row)
{
    out += "{\"id\": " + std::to_string(row.regId) + ", \"number\": " + std::to_string(row.number) +
           ", \"datetime\": \"" + row.date + "\", \"scalesCode\": \"" + row.scalesCode +
           "\", \"packCode\": \"" + row.packCode + "\", \"packName\": \"" + row.packName +
           "\", \"operatorCode\": \"" + row.operatorCode + "\", \"operatorName\": \"" +
           row.operatorName + "\", \"weightGr\": " + std::to_string(row.weightGr) +
           ", \"minGr\": " + std::to_string(row.minGr) +
           ", \"maxGr\": " + std::to_string(row.maxGr) +
           ", \"tareGr\": " + std::to_string(row.tareGr) + "}";
}

// Rows [first, last) as one document, written a few megabytes at a time.
inline bool writeDocument(const QString& path, const std::vector<Row>& rows, std::size_t first,
                          std::size_t last)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    std::string text = "{\"reportTable\": [";
    for (std::size_t index = first; index < last; ++index) {
        text += index == first ? "\n" : ",\n";
        appendJson(text, rows[index]);
        if (text.size() > (1 << 22)) {
            file.write(text.data(), static_cast<qint64>(text.size()));
            text.clear();
        }
    }
    text += "\n]}\n";
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.error() == QFileDevice::NoError;
}

} // namespace BenchDocuments
