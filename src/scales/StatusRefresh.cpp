#include "scales/StatusRefresh.h"

#include "scales/ScalesList.h"
#include "scales/StatusCheck.h"

namespace StatusRefresh {

QStringList RefreshAll(ScalesList& scales)
{
    QStringList failures;
    for (int row = 0; row < scales.rowCount(); ++row) {
        QString answer;
        QString code;
        if (RequestDeviceStatus(scales.text(row, QStringLiteral("connection")), &answer, &code) !=
            0) {
            scales.recordOutcome(row, {{QStringLiteral("isOnline"), ScalesList::kOffline}},
                                 failures);
            continue;
        }
        scales.recordOutcome(row,
                             {{QStringLiteral("isOnline"), ScalesList::kOnline},
                              {QStringLiteral("scalesCode"),
                               code == QStringLiteral("0") ? QStringLiteral("-") : code}},
                             failures);
    }
    return failures;
}

} // namespace StatusRefresh
