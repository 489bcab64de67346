// Figures are right-aligned in every grid, as figures are read; texts and codes stay left.
#include "MainFormFixture.h"
#include "app/sheets/GridView.h"
#include "reports/RegistrationsModel.h"
#include "storage/TableList.h"

#include <QSet>

namespace {

// Titles of the columns whose cells must be right-aligned: 3 for goods, 5 for registrations and 7
// shared by both reports, which gives the total checked at the end.
const QSet<QString> kFigures = {
    // goods
    QStringLiteral("Мин. вес, г"), QStringLiteral("Макс. вес, г"), QStringLiteral("Вес тары, г"),
    // registrations
    QStringLiteral("№"), QStringLiteral("Вес, кг"), QStringLiteral("Мин. вес, кг"),
    QStringLiteral("Макс. вес, кг"), QStringLiteral("Вес тары, кг"),
    // operator and goods reports
    QStringLiteral("Общий вес нетто, кг"), QStringLiteral("Количество, шт."),
    QStringLiteral("Средний вес ед., кг"), QStringLiteral("% недовеса"),
    QStringLiteral("% перевеса"), QStringLiteral("Общее время, час."),
    QStringLiteral("Время на ед., мин")};

// Only the horizontal bits are compared. A cell with no alignment gives 0, which counts as not
// right-aligned.
bool rightAligned(const QModelIndex& index)
{
    return (index.data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask) == Qt::AlignRight;
}

} // namespace

using GridAlignment = MainFormFixture;

TEST_F(GridAlignment, FiguresAreRightAlignedInEveryGrid)
{
    seedSql(
        {QStringLiteral("INSERT INTO packTable (code, name, minGr, maxGr, tareGr) "
                        "VALUES ('12', 'Сахар', '490', '520', '5')"),
         QStringLiteral("INSERT INTO operatorTable (code, name, pin) VALUES ('7', 'Петров', '1')"),
         QStringLiteral("INSERT INTO scales (used, usedForRegs, connection, name) "
                        "VALUES (1, 1, '127.0.0.1:1', 'Новые весы')")});
    // The report rows below go in only after this call, because the start empties those tables.
    TMainForm& window = startWindow();
    // Report rows are stored after the start, which empties their tables.
    for (const char* statement :
         {"INSERT INTO reportTable (number, datetime, operatorCode, packCode, weightKg, minKg, "
          "maxKg, tareKg) VALUES ('1', '2023-05-17 10:00:00', '7', '12', '0,480', '0,490', "
          "'0,520', '0,005')",
          "INSERT INTO reportOperators (packCode, packName, sumWeight, quantity) VALUES ('12', "
          "'Сахар', "
          "'0,480', '1')",
          "INSERT INTO reportGoods (operatorCode, operatorName, sumWeight, quantity) VALUES ('7', "
          "'Петров', "
          "'0,480', '1')"}) {
        // Weights are stored as text with decimal commas, such as "0,480". A failed statement
        // stops the test and prints that statement.
        ASSERT_TRUE(window.connection().exec(QString::fromUtf8(statement))) << statement;
    }
    int figuresSeen = 0;
    // Every GridView in the window is checked. Models of the two known kinds are refreshed so that
    // they read the rows just stored.
    for (GridView* grid : window.findChildren<GridView*>()) {
        QAbstractItemModel* model = grid->model();
        if (auto* list = qobject_cast<TableList*>(model)) {
            ASSERT_TRUE(list->refresh()) << grid->objectName().toStdString();
        } else if (auto* registrations = qobject_cast<RegistrationsModel*>(model)) {
            ASSERT_TRUE(registrations->refresh()) << grid->objectName().toStdString();
        } else {
            continue; // fill control aligns its own figures
        }
        // At least one row is needed, because alignment is read from the cell in row 0.
        ASSERT_GT(model->rowCount(), 0) << grid->objectName().toStdString();
        for (int column = 0; column < model->columnCount(); ++column) {
            const QString title = model->headerData(column, Qt::Horizontal).toString();
            // Columns with blank titles count neither as figures nor as texts.
            if (title.trimmed().isEmpty()) {
                continue;
            }
            // A titled column must be right-aligned exactly when its title is a figure title, so a
            // text column aligned right fails as well.
            const bool figure = kFigures.contains(title);
            figuresSeen += figure ? 1 : 0;
            EXPECT_EQ(rightAligned(model->index(0, column)), figure)
                << grid->objectName().toStdString() << ": " << title.toStdString();
        }
    }
    // Goods, registrations and both reports.
    EXPECT_EQ(figuresSeen, 3 + 5 + 2 * 7);
}
