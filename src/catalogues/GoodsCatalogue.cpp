/*
 * Checks, saves and searches the goods catalogue. Validate checks the code first, and its
 * uniqueness against the database, before the weight texts. It rewrites valid weights in place, so
 * Save stores the normalised texts. Save writes a lower-cased copy of the name, which is the
 * column that the search condition and pattern match against.
 */
#include "catalogues/GoodsCatalogue.h"

#include "catalogues/CatalogueQueries.h"
#include "storage/Connection.h"
#include "storage/TableList.h"

#include <QSqlError>
#include <QSqlQuery>

namespace GoodsCatalogue {

namespace {

// An empty text counts as "0"; valid texts are whole numbers from 0 to 2147483647.
bool checkWeight(QString& text)
{
    const QString checked = text.isEmpty() ? QStringLiteral("0") : text;
    bool isNumber = false;
    const qlonglong value = checked.toLongLong(&isNumber);
    // Texts with surrounding spaces are rejected even when toLongLong would read them; "-5" and
    // "2147483648" fail on the range, and "abc" fails on isNumber.
    if (!isNumber || value < 0 || value > 2147483647LL || checked.trimmed() != checked) {
        return false;
    }
    text = checked;
    return true;
}

} // namespace

std::optional<bool> GoodsCodeExists(Connection& connection, const QString& code, qint64 id,
                                    QString* error)
{
    return CatalogueQueries::otherRowHas(connection, QStringLiteral("packTable"),
                                         QStringLiteral("code"), code, id, error);
}

Validation Validate(Connection& connection, GoodsInput& input, qint64 editId)
{
    Validation result;
    if (input.code.isEmpty()) {
        result.messages << QStringLiteral("- Код товара: параметр не может быть пустым.");
    } else {
        const std::optional<bool> exists =
            GoodsCodeExists(connection, input.code, editId, &result.databaseError);
        // A failed uniqueness query ends validation at once, with databaseError set and no weight
        // rules checked.
        if (!exists) {
            return result;
        }
        if (*exists) {
            result.messages << QStringLiteral(
                "- Код товара: товар с таким кодом уже существует в базе. Введите другой код.");
        }
    }
    // The weight rules run even when the code rule has failed, so one box can list every bad field
    // together.
    const bool minValid = checkWeight(input.minGr);
    if (!minValid) {
        result.messages << QStringLiteral("- Минимальный вес, г: ") + input.minGr;
    }
    const bool maxValid = checkWeight(input.maxGr);
    if (!maxValid) {
        result.messages << QStringLiteral("- Максимальный вес, г: ") + input.maxGr;
    }
    // The order is compared only when no rule has failed so far, a duplicate code included; both
    // texts are already normalised here, so an empty max reads as 0.
    if (result.messages.isEmpty() && input.maxGr.toLongLong() < input.minGr.toLongLong()) {
        result.messages << QStringLiteral("- Максимальный вес меньше минимального.");
    }
    // Tare is checked after the order test, so a bad tare does not hide a min/max order message.
    if (!checkWeight(input.tareGr)) {
        result.messages << QStringLiteral("- Вес тары, г: ") + input.tareGr;
    }
    return result;
}

qint64 Save(Connection& connection, const GoodsInput& input, qint64 editId, QString* error)
{
    // isDefault is always written as 0, and nameLowerCase is refreshed from the name on every save
    // so that the search keeps matching.
    const QVariantMap values{
        {QStringLiteral("isDefault"), 0},
        {QStringLiteral("code"), input.code},
        {QStringLiteral("name"), input.name},
        {QStringLiteral("nameLowerCase"), input.name.toLower()},
        {QStringLiteral("minGr"), input.minGr},
        {QStringLiteral("maxGr"), input.maxGr},
        {QStringLiteral("tareGr"), input.tareGr},
    };
    return TableList::saveRow(connection, QStringLiteral("packTable"), values, editId, error);
}

QString SearchCondition() { return QStringLiteral("nameLowerCase LIKE :pattern"); }

QString SearchPattern(const QString& searchText)
{
    // For example, "Сыр" becomes "%сыр%", which matches any name that contains it, in any case.
    return QLatin1Char('%') + searchText.toLower() + QLatin1Char('%');
}

QStringList ReportChoiceItems(const TableList& goods)
{
    return CatalogueQueries::choiceItems(goods);
}

} // namespace GoodsCatalogue
