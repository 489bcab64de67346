/*
 * Checks and saves the operators catalogue. Codes and PINs must each be non-empty and unique among
 * the other rows. Each of these checks is one count query against operatorTable, run through the
 * shared catalogue queries, and a failed query stops validation. Save writes the three texts as
 * typed.
 */
#include "catalogues/OperatorsCatalogue.h"

#include "catalogues/CatalogueQueries.h"
#include "storage/TableList.h"

namespace OperatorsCatalogue {

std::optional<bool> OperatorCodeExists(Connection& connection, const QString& code, qint64 id,
                                       QString* error)
{
    return CatalogueQueries::otherRowHas(connection, QStringLiteral("operatorTable"),
                                         QStringLiteral("code"), code, id, error);
}

std::optional<bool> OperatorPinExists(Connection& connection, const QString& pin, qint64 id,
                                      QString* error)
{
    return CatalogueQueries::otherRowHas(connection, QStringLiteral("operatorTable"),
                                         QStringLiteral("pin"), pin, id, error);
}

// Rules run in panel order (code, name, PIN). Both uniqueness checks write into the same
// databaseError, so whichever query fails first is the one reported.
Validation Validate(Connection& connection, const OperatorInput& input, qint64 editId)
{
    Validation result;
    if (input.code.isEmpty()) {
        result.messages << QStringLiteral("- Код оператора: параметр не может быть пустым.");
    } else {
        const std::optional<bool> exists =
            OperatorCodeExists(connection, input.code, editId, &result.databaseError);
        // A failed code query returns before the name and PIN are even checked.
        if (!exists) {
            return result;
        }
        if (*exists) {
            result.messages << QStringLiteral("- Код оператора: оператор с таким кодом уже "
                                              "существует в базе. Введите другой код.");
        }
    }
    if (input.name.isEmpty()) {
        result.messages << QStringLiteral("- ФИО оператора: параметр не может быть пустым.");
    }
    if (input.pin.isEmpty()) {
        result.messages << QStringLiteral("- PIN-код: параметр не может быть пустым.");
    } else {
        const std::optional<bool> exists =
            OperatorPinExists(connection, input.pin, editId, &result.databaseError);
        // A failed PIN query returns with the code and name messages already collected, but
        // databaseError still set, so passed() is false.
        if (!exists) {
            return result;
        }
        if (*exists) {
            result.messages << QStringLiteral(
                "- PIN-код: такой PIN-код уже существует в базе, требуется изменить.");
        }
    }
    return result;
}

qint64 Save(Connection& connection, const OperatorInput& input, qint64 editId, QString* error)
{
    // Unlike goods, there is no lower-cased column, so operators have no case-insensitive search
    // here.
    const QVariantMap values{
        {QStringLiteral("code"), input.code},
        {QStringLiteral("name"), input.name},
        {QStringLiteral("pin"), input.pin},
    };
    // editId 0 inserts a new row; any other editId updates that row. The returned key is 0 on
    // failure, with error set.
    return TableList::saveRow(connection, QStringLiteral("operatorTable"), values, editId,
                                     error);
}

QStringList ReportChoiceItems(const TableList& operators)
{
    return CatalogueQueries::choiceItems(operators);
}

} // namespace OperatorsCatalogue
