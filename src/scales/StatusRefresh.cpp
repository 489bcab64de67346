#include "scales/StatusRefresh.h"

#include "scales/ScalesList.h"
#include "scales/StatusCheck.h"

namespace StatusRefresh {

void RefreshAll(ScalesList& scales)
{
    for (int row = 0; row < scales.rowCount(); ++row) {
        QString answer;
        QString code;
        if (RequestDeviceStatus(scales.text(row, QStringLiteral("connection")), &answer, &code) != 0) {
            scales.updateRow(row, {{QStringLiteral("isOnline"), ScalesList::kOffline}});
            continue;
        }
        scales.updateRow(row, {{QStringLiteral("isOnline"), ScalesList::kOnline},
                               {QStringLiteral("scalesCode"),
                                code == QStringLiteral("0") ? QStringLiteral("-") : code}});
    }
}

} // namespace StatusRefresh
