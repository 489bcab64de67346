#include "MainFormFixture.h"
#include "app/sheets/GridView.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QStyle>
#include <QTabWidget>

namespace {

using GridTitlesTest = MainFormFixture;

// At the window's smallest size, on every sheet and every report view, each shown column of
// each grid is at least as wide as its title at the header's font, or, for a narrow fixed
// column (a check box, an icon), shows the whole title as its tooltip: no title is lost.
TEST_F(GridTitlesTest, EveryColumnIsAsWideAsItsTitle)
{
    seedSql({QStringLiteral("INSERT INTO scales (connection, name) VALUES ('127.0.0.1:1', 'x')")});
    TMainForm& window = startWindow();
    window.resize(window.minimumSize());
    auto* sheets = find<QTabWidget>(QStringLiteral("PageControl"));
    auto* reports = find<QTabWidget>(QStringLiteral("ReportPageControl"));
    int checked = 0;
    int tipped = 0;
    for (int sheet = 0; sheet < sheets->count(); ++sheet) {
        sheets->setCurrentIndex(sheet);
        const int views = sheets->currentWidget()->objectName() == QStringLiteral("ReportsSheet")
                              ? reports->count()
                              : 1;
        for (int view = 0; view < views; ++view) {
            if (views > 1) {
                reports->setCurrentIndex(view);
            }
            QCoreApplication::processEvents();
            for (GridView* grid : window.findChildren<GridView*>()) {
                if (!grid->isVisible() || !grid->model()) {
                    continue;
                }
                const QHeaderView* header = grid->horizontalHeader();
                const int margin = grid->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
                for (int column = 0; column < grid->model()->columnCount(); ++column) {
                    if (grid->isColumnHidden(column)) {
                        continue;
                    }
                    const QString title = grid->model()->headerData(column, Qt::Horizontal).toString();
                    const bool fits = header->sectionSize(column) >=
                                      header->fontMetrics().horizontalAdvance(title) + 2 * margin;
                    EXPECT_TRUE(fits || grid->titleTip(column) == title)
                        << grid->objectName().toStdString() << ": " << title.toStdString();
                    tipped += fits ? 0 : 1;
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 40);
    EXPECT_LE(tipped, 6); // the check box and icon columns of the two scales grids
}

} // namespace
