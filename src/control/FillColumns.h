#pragma once

#include <QString>

struct FillRow;

// The columns of the fill-control view, as the window, the PDF and the workbook show them.
namespace FillColumns {

enum Column {
    Code,
    Name,
    Count,
    Mean,
    Deviation,
    Lightest,
    Heaviest,
    Nominal,
    Tne,
    BelowT1,
    BelowT1Share,
    BelowT2,
    GiveAwayKg,
    GiveAwayShare,
    Verdict,
    ColumnCount
};

QString Title(int column);
// The same as UTF-8 bytes (empty outside the columns), for the writers that take bytes.
const char* TitleUtf8(int column);

// A cell as the view shows it: figures with the locale's decimal separator, "—" where there
// is nothing to compute, empty where a nominal is needed and none is set.
QString Text(const FillRow& row, int column);

} // namespace FillColumns
