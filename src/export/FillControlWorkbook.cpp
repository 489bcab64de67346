#include "export/FillControlWorkbook.h"

#include "control/FillColumns.h"
#include "control/FillControl.h"
#include "export/SheetWriter.h"
#include "storage/Progress.h"
#include "text/FigureTexts.h"

#include <QLocale>

#include <optional>
#include <utility>

namespace {

using namespace FillColumns;

// The view's columns, with the widths and formats of the workbook.
const std::vector<ColumnLayout> kColumns = [] {
    const std::pair<double, CellKind> layout[ColumnCount] = {
        {18, CellKind::Text},       // Code
        {25, CellKind::Text},       // Name
        {18, CellKind::Number},     // Count
        {18, CellKind::Hundredths}, // Mean
        {18, CellKind::Hundredths}, // Deviation
        {18, CellKind::Number},     // Lightest
        {18, CellKind::Number},     // Heaviest
        {18, CellKind::Number},     // Nominal
        {18, CellKind::Tenths},     // Tne
        {18, CellKind::Number},     // BelowT1
        {18, CellKind::Hundredths}, // BelowT1Share
        {20, CellKind::Number},     // BelowT2
        {18, CellKind::Kilograms},  // GiveAwayKg
        {18, CellKind::Hundredths}, // GiveAwayShare
        {60, CellKind::Text},       // Verdict
    };
    std::vector<ColumnLayout> columns;
    for (int column = 0; column < ColumnCount; ++column) {
        columns.push_back({TitleUtf8(column), layout[column].first, layout[column].second});
    }
    return columns;
}();

const QString kDash = QStringLiteral("—");

// Writes the cells of one row in its column's format.
class RowCells {
public:
    explicit RowCells(SheetWriter& writer) : m_writer(writer), m_row(writer.row()) {}

    void text(Column column, const QString& value)
    {
        m_writer.writeText(m_row, column, value, nullptr);
    }
    void number(Column column, double value)
    {
        m_writer.writeNumber(m_row, column, value, m_writer.formatOf(kColumns[column].kind));
    }
    // A rounded figure as the view shows it: its own text read back as a number, so that the
    // cell and the screen agree to the last digit. A text that is no number ("—") stays text.
    // The texts are digits, an ASCII minus and the locale's decimal point.
    void figure(Column column, const QString& shown)
    {
        QString plain = shown;
        plain.replace(QLocale().decimalPoint(), QStringLiteral("."));
        bool isNumber = false;
        const double value = plain.toDouble(&isNumber);
        if (isNumber) {
            number(column, value);
        } else {
            text(column, shown);
        }
    }

private:
    SheetWriter& m_writer;
    lxw_row_t m_row;
};

void writeRow(SheetWriter& writer, const FillRow& item)
{
    RowCells cells(writer);
    const FillGroup& group = item.group;
    const FillJudgement& judgement = item.judgement;
    const qint64 count = group.count();
    cells.text(Code, item.code);
    cells.text(Name, item.name);
    cells.number(Count, static_cast<double>(count));
    cells.figure(Mean, FillTexts::Mean(group.sumGr(), count));
    cells.figure(Deviation, FillTexts::Deviation(count, group.sumGr(), group.sumOfSquares()));
    cells.number(Lightest, group.lightestGr());
    cells.number(Heaviest, group.heaviestGr());
    // Without a nominal nothing is measured against it: those cells stay empty.
    if (judgement.nominalGr) {
        const qint64 nominalGr = *judgement.nominalGr;
        cells.number(Nominal, static_cast<double>(nominalGr));
        if (judgement.tneTenths) {
            cells.number(Tne, static_cast<double>(*judgement.tneTenths) / 10.0);
            cells.number(BelowT1, static_cast<double>(judgement.belowT1));
            cells.figure(BelowT1Share, FigureTexts::PercentText(judgement.belowT1, count));
            cells.number(BelowT2, static_cast<double>(judgement.belowT2));
        } else {
            // Too small a nominal for the average system: no limits to count against.
            for (const Column column : {Tne, BelowT1, BelowT1Share, BelowT2}) {
                cells.text(column, kDash);
            }
        }
        // Division keeps whole grams exact to the last printed digit (1234 g -> 1.234).
        cells.number(GiveAwayKg, static_cast<double>(judgement.giveAwayGr) / 1000.0);
        const qint64 packedGr = nominalGr * count;
        cells.figure(GiveAwayShare, packedGr > 0
                                        ? FigureTexts::PercentText(judgement.giveAwayGr, packedGr)
                                        : kDash);
    }
    cells.text(Verdict, judgement.verdictText());
}

} // namespace

WorkbookResult WriteFillControlWorkbook(const std::vector<FillRow>& rows, const QString& fileName,
                                        const WorkbookHeading& heading, Progress& progress)
{
    SheetProgress scope(progress);
    const CNumericScope numeric;
    SheetWriter writer(fileName, kColumns);
    if (QString opened = writer.open(); !opened.isEmpty()) {
        return WorkbookResult::failure(opened);
    }
    writer.writeHeading(heading.title, heading.chooserLine);

    scope.begin(static_cast<int>(rows.size()));
    for (const FillRow& item : rows) {
        writeRow(writer, item);
        writer.nextRow();
        scope.step();
        if (scope.cancelled()) {
            writer.cancel();
            break;
        }
    }
    return writer.finish(scope);
}
