#include "export/FillControlWorkbook.h"

#include "control/FillControl.h"
#include "export/SheetWriter.h"
#include "reports/GroupStatistics.h"
#include "storage/Progress.h"

#include <QLocale>

#include <optional>

namespace {

// Column order is the view's.
enum Column : lxw_col_t {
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
    BelowT1Percent,
    BelowT2,
    GiveAway,
    GiveAwayPercent,
    Verdict,
};

const std::vector<ColumnLayout> kColumns = {
    {"Код товара", 18, CellKind::Text},
    {"Наименование товара", 25, CellKind::Text},
    {"Кол-во, шт.", 18, CellKind::Number},
    {"Среднее, г", 18, CellKind::Hundredths},
    {"СКО, г", 18, CellKind::Hundredths},
    {"Мин., г", 18, CellKind::Number},
    {"Макс., г", 18, CellKind::Number},
    {"Номинал, г", 18, CellKind::Number},
    {"TNE, г", 18, CellKind::Tenths},
    {"Ниже Qn − TNE, шт.", 18, CellKind::Number},
    {"Ниже Qn − TNE, %", 18, CellKind::Hundredths},
    {"Ниже Qn − 2·TNE, шт.", 20, CellKind::Number},
    {"Перевес сверх номинала, кг", 18, CellKind::Kilograms},
    {"Перевес, % от Qn·n", 18, CellKind::Hundredths},
    {"Заключение", 60, CellKind::Text},
};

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
            cells.figure(BelowT1Percent, GroupStatistics::PercentText(judgement.belowT1, count));
            cells.number(BelowT2, static_cast<double>(judgement.belowT2));
        } else {
            // Too small a nominal for the average system: no limits to count against.
            for (const Column column : {Tne, BelowT1, BelowT1Percent, BelowT2}) {
                cells.text(column, kDash);
            }
        }
        // Division keeps whole grams exact to the last printed digit (1234 g -> 1.234).
        cells.number(GiveAway, static_cast<double>(judgement.giveAwayGr) / 1000.0);
        const qint64 packedGr = nominalGr * count;
        cells.figure(GiveAwayPercent,
                     packedGr > 0 ? GroupStatistics::PercentText(judgement.giveAwayGr, packedGr)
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
        return {opened};
    }
    writer.writeTitle(heading.title);
    writer.writeLine(heading.chooserLine);
    writer.writeDateLine();
    writer.skipRow();
    writer.writeHeader();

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
