#include "scales/ScalesMerge.h"

#include "catalogues/CatalogueQueries.h"
#include "scales/ScalesList.h"
#include "storage/Connection.h"

namespace ScalesMerge {

namespace {

bool hasNoCode(const QString& code) { return code.isEmpty() || code == QStringLiteral("0"); }

bool mergePass(ScalesList& scales, const QStringList& foundScales, const QStringList& foundIds,
               bool withCode, QString* error)
{
    for (int index = 0; index < foundScales.size(); ++index) {
        const QString code = foundIds.value(index);
        if (hasNoCode(code) == withCode) {
            continue;
        }
        const QString storedCode = withCode ? code : QStringLiteral("-");
        const int row = scales.rowOfConnection(foundScales[index]);
        if (row >= 0) {
            if (!scales.updateRow(row, {{QStringLiteral("isOnline"), ScalesList::kOnline},
                                        {QStringLiteral("scalesCode"), storedCode}},
                                  error)) {
                return false;
            }
            continue;
        }
        const QVariantMap values{{QStringLiteral("connection"), foundScales[index]},
                                 {QStringLiteral("name"), kNewScalesName},
                                 {QStringLiteral("scalesCode"), storedCode},
                                 {QStringLiteral("isOnline"), ScalesList::kOnline},
                                 {QStringLiteral("used"), 1},
                                 {QStringLiteral("usedForRegs"), 0},
                                 {QStringLiteral("activeGoods"), CatalogueQueries::kAllItems}};
        if (TableList::saveRow(scales.connection(), scales.table(), values, 0, error) == 0 ||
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
    for (int row = 0; ok && row < scales.rowCount(); ++row) {
        ok = scales.updateRow(row, {{QStringLiteral("isOnline"), ScalesList::kOffline}}, error);
    }
    ok = ok && mergePass(scales, foundScales, foundIds, true, error) &&
         mergePass(scales, foundScales, foundIds, false, error) && db.commit();
    if (!ok) {
        db.rollback();
    }
    scales.refresh();
    return ok;
}

} // namespace ScalesMerge
