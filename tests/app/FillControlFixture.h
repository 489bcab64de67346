/*
 * Builds the fill-control view through the window for the tests that include it. It seeds sugar
 * with a 100 g nominal, salt without one, and operators '7' and '8'. It then starts the window and
 * feeds forty sugar packs, one salt pack and one pack of uncatalogued code '103' to the view for 1
 * to 17 May 2023. cell reads a grid cell's display text, and seriesOf counts the series on a named
 * chart.
 */
#pragma once

#include "MainFormFixture.h"
#include "app/sheets/GridView.h"

#include <QChart>
#include <QChartView>
#include <QDate>
#include <QTabWidget>
#include <QToolButton>

// The fill-control view through the window: sugar with a nominal of 100 g (40 packs, one of
// them 95 g, i.e. 2.5 % below T1 = 95.5 g), salt without one, and a code the catalogue lacks.
class FillControlFixture : public MainFormFixture {
protected:
    void SetUp() override
    {
        seedSql(
            {QStringLiteral("INSERT INTO packTable (code, name) VALUES ('101', 'Сахар'), "
                            "('102', 'Соль')"),
             QStringLiteral("INSERT INTO operatorTable (code, name, pin) VALUES ('7', 'Петров', "
                            "'1'), ('8', 'Иванов', '2')"),
             QStringLiteral("INSERT INTO packNominal (code, nominalGr) VALUES ('101', 100)")});
        startWindow();
        QStringList rows;
        // Pack i is weighed at 10:i, with the minute zero-padded. Even packs go to operator '7'
        // and odd ones to '8', 20 each, so pack 17 at 95 g is operator '8''s. The mean is (39·101
        // + 95) / 40 = 100.85 g.
        for (int pack = 0; pack < 40; ++pack) {
            rows << QStringLiteral("('2023-05-17 10:%1:00', '%2', '101', 'сахар', %3, 95, 110)")
                        .arg(pack, 2, 10, QLatin1Char('0'))
                        .arg(pack % 2 == 0 ? "7" : "8")
                        .arg(pack == 17 ? 95 : 101);
        }
        // Code '103' has no packTable row, so its name comes only from this registration.
        rows << QStringLiteral("('2023-05-17 11:00:00', '7', '102', 'соль', 1000, 990, 1020)")
             << QStringLiteral("('2023-05-17 11:01:00', '7', '103', 'Чужой товар', 250, 240, 260)");
        showFillControlOf(rows, QDate(2023, 5, 1), QDate(2023, 5, 17));
        grid = find<GridView>(QStringLiteral("ReportControlGrid"));
    }

    // Reads the display role as text. The row and column are not checked, so an index outside the
    // model gives an empty string.
    QString cell(int row, int column) const
    {
        return grid->model()->index(row, column).data().toString();
    }

    int seriesOf(const char* view) const
    {
        return static_cast<int>(
            find<QChartView>(QString::fromLatin1(view))->chart()->series().size());
    }

    GridView* grid = nullptr;
};
