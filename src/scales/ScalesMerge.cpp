/*
 * Merges search results and hand-entered units into the scales registry that ScalesList holds.
 * MergeFound opens a transaction on the list's connection and marks every row offline. It then
 * runs mergePass twice, first over answers that carry a code and then over those without one. Each
 * pass updates the row with a matching connection or inserts a new one through insertUnit, and any
 * failure rolls the whole merge back. AddUnit inserts one unit outside a transaction, after
 * checking that its connection is not already listed.
 */
#include "scales/ScalesMerge.h"

#include "catalogues/CatalogueQueries.h"
#include "scales/ScalesList.h"
#include "storage/Connection.h"

namespace ScalesMerge {

namespace {

bool hasNoCode(const QString& code)
{
    // "0" and "" count as no code, while "00" or " 0" count as a code.
    return code.isEmpty() || code == QStringLiteral("0");
}

// The row as every new unit gets it; returns its key, or 0 with the database's text.
qint64 insertUnit(ScalesList& scales, const QString& name, const QString& connection,
                  const QString& isOnline, const QString& storedCode, QString* error)
{
    const QVariantMap values{{QStringLiteral("connection"), connection},
                             {QStringLiteral("name"), name},
                             {QStringLiteral("scalesCode"), storedCode},
                             {QStringLiteral("isOnline"), isOnline},
                             {QStringLiteral("used"), 1},
                             {QStringLiteral("usedForRegs"), 0},
                             {QStringLiteral("activeGoods"), CatalogueQueries::kAllItems}};
    return TableList::saveRow(scales.connection(), scales.table(), values, 0, error);
}

bool mergePass(ScalesList& scales, const QStringList& foundScales, const QStringList& foundIds,
               bool withCode, QString* error)
{
    for (int index = 0; index < foundScales.size(); ++index) {
        // QStringList::value gives an empty string when foundIds is shorter than foundScales, so
        // such an answer is handled by the pass without a code.
        const QString code = foundIds.value(index);
        // With withCode true this skips codeless answers, and with false it skips coded ones, so
        // each answer is handled in exactly one pass.
        if (hasNoCode(code) == withCode) {
            continue;
        }
        const QString storedCode = withCode ? code : QStringLiteral("-");
        const int row = scales.rowOfConnection(foundScales[index]);
        if (row >= 0) {
            if (!scales.updateRow(row,
                                  {{QStringLiteral("isOnline"), ScalesList::kOnline},
                                   {QStringLiteral("scalesCode"), storedCode}},
                                  error)) {
                return false;
            }
            continue;
        }
        // The list is refreshed after each insert, before the next answer's connection is looked
        // up.
        if (insertUnit(scales, kNewScalesName, foundScales[index], ScalesList::kOnline, storedCode,
                       error) == 0 ||
            !scales.refresh(error)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool MergeFound(ScalesList& scales, const QStringList& foundScales, const QStringList& foundIds,
                QString* error)
{
    QSqlDatabase db = scales.connection().database();
    if (!scales.connection().isOpen() || !db.transaction()) {
        *error = QStringLiteral("Нет соединения с базой данных.");
        return false;
    }
    bool ok = true;
    // The loop stops at the first row that fails, and ok then stays false for the rest of the
    // merge.
    for (int row = 0; ok && row < scales.rowCount(); ++row) {
        ok = scales.updateRow(row, {{QStringLiteral("isOnline"), ScalesList::kOffline}}, error);
    }
    // The coded pass runs first, so a connection that answered both with and without a code ends
    // with "-" as its stored code.
    ok = ok && mergePass(scales, foundScales, foundIds, true, error) &&
         mergePass(scales, foundScales, foundIds, false, error) && db.commit();
    if (!ok) {
        db.rollback();
    }
    scales.refresh();
    return ok;
}

int AddUnit(ScalesList& scales, const QString& name, const QString& connection, bool online,
            const QString& code, QString* error)
{
    QString ignored;
    if (!scales.refresh(&ignored)) {
        *error = QStringLiteral("Не удалось прочитать список весов. ") + ignored;
        return -1;
    }
    const int existing = scales.rowOfConnection(connection);
    if (existing >= 0) {
        *error = QStringLiteral("Весы с адресом %1 уже есть в списке: «%2». Чтобы дать им "
                                "другое наименование, выберите их и нажмите F2.")
                     .arg(connection, scales.text(existing, QStringLiteral("name")));
        return -1;
    }
    // Offline stores an empty code, online with "0" stores "-", and online with "A17" stores
    // "A17".
    const QString storedCode = !online ? QString() : hasNoCode(code) ? QStringLiteral("-") : code;
    QString saveError;
    const qint64 id =
        insertUnit(scales, name, connection, online ? ScalesList::kOnline : ScalesList::kOffline,
                   storedCode, &saveError);
    if (id == 0) {
        *error =
            QStringLiteral("Не удалось добавить весы %1 в список. ").arg(connection) + saveError;
        return -1;
    }
    scales.refresh();
    return scales.rowOfId(id);
}

} // namespace ScalesMerge
