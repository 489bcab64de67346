#pragma once

#include <QList>
#include <QPixmap>
#include <QString>

// The program's pictures, drawn at run time so that no binary picture files are needed:
// the 50 x 50 set of the tabs and the help button, the 25 x 25 set of tool buttons, the
// 15 x 15 online icons and the 100 x 100 frames of the busy animation.
namespace Images {

enum Large { LargeGoods = 0, LargeOperators = 1, LargeReports = 2, LargeScales = 3, LargeHelp = 4 };
enum Small {
    SmallAdd,
    SmallDelete,
    SmallSearch,
    SmallRefresh,
    SmallUpload,
    SmallDownload,
    SmallExcel,
    SmallJson,
    SmallSave,
    SmallCancel,
    SmallList
};
enum Micro { MicroOnline = 0, MicroOffline = 1 };

QPixmap large(Large which);
QPixmap small(Small which);
QPixmap micro(Micro which);
QList<QPixmap> spinFrames();

// The words shown over an empty scales grid: a call to add units and how to.
QPixmap emptyScalesBackground(const QSize& size);
QString emptyScalesHint();

} // namespace Images
