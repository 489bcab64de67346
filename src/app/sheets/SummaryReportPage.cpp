/*
 * Builds one summary report sheet: a group box holding an editable chooser, a grid over a
 * TableList of the report table, a footer line and a coverage label. The operator and goods
 * variants share one class; the Report value picks which workbook and JSON writers save() calls,
 * and Names supplies object names, captions and the first two columns. The footer and coverage
 * texts are pushed in from outside through setFooter and setCoverage. The workbook heading's
 * chooser line appears only after setChooserCatalogue has been given a catalogue.
 */
#include "app/sheets/SummaryReportPage.h"

#include "app/sheets/ChooserBox.h"
#include "app/sheets/FooterLine.h"
#include "app/sheets/GridView.h"
#include "export/ExportNaming.h"
#include "export/JsonReportWriter.h"
#include "storage/TableList.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

namespace {
// Indices follow the column order given to the TableList below: code 0, name 1, sumWeight 2,
// quantity 3; averageWeight and the two percent columns take 4 to 6, so sumHours is 7.
enum Column { CodeColumn, NameColumn, WeightColumn, QuantityColumn, HoursColumn = 7 };
} // namespace

SummaryReportPage::SummaryReportPage(Connection& connection, Report report, const Names& names,
                                     QWidget* parent)
    : QWidget(parent), m_connection(connection), m_report(report), m_names(names),
      m_box(new QGroupBox(names.boxCaption, this)), m_chooser(new QComboBox(m_box))
{
    setObjectName(names.page);
    m_box->setObjectName(names.box);
    m_chooser->setObjectName(names.chooser);
    // Editable with NoInsert lets the user type to find an entry, but typed text is never added as
    // a new item.
    m_chooser->setEditable(true);
    m_chooser->setInsertPolicy(QComboBox::NoInsert);
    m_chooser->setMinimumWidth(250);

    // The first two columns come from Names, so the operator and goods reports differ only there;
    // the seven figure columns are shared, in the order the Column enum and the widths below
    // assume.
    m_list = new TableList(connection, names.table,
                           {{names.codeField, names.codeTitle},
                            {names.nameField, names.nameTitle},
                            {.field = QStringLiteral("sumWeight"),
                             .title = QStringLiteral("Общий вес нетто, кг"),
                             .figure = true},
                            {.field = QStringLiteral("quantity"),
                             .title = QStringLiteral("Количество, шт."),
                             .figure = true},
                            {.field = QStringLiteral("averageWeight"),
                             .title = QStringLiteral("Средний вес ед., кг"),
                             .figure = true},
                            {.field = QStringLiteral("percentDownweight"),
                             .title = QStringLiteral("% недовеса"),
                             .figure = true},
                            {.field = QStringLiteral("percentUpweight"),
                             .title = QStringLiteral("% перевеса"),
                             .figure = true},
                            {.field = QStringLiteral("sumHours"),
                             .title = QStringLiteral("Общее время, час."),
                             .figure = true},
                            {.field = QStringLiteral("minutesPerReg"),
                             .title = QStringLiteral("Время на ед., мин"),
                             .figure = true}},
                           this);
    m_grid = new GridView(names.grid, m_box);
    m_grid->setModel(m_list);
    // Nine widths, one per column in the same order, the last two being sumHours and
    // minutesPerReg.
    m_grid->setColumnWidths(
        {{80}, {200}, {64}, {64}, {64}, {64}, {64}, {64, false, true}, {64, false, true}});
    m_footer = new FooterLine(m_grid, m_box);

    LayOutChooserBox(this, m_box, names.chooserLabel, m_chooser, m_grid, m_footer);
    // The totals leave out registrations of codes the catalogue does not know: this line
    // says how many, so that they can be squared with the download.
    m_coverage = new QLabel(m_box);
    m_coverage->setObjectName(names.grid + QStringLiteral("Coverage"));
    m_coverage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Relies on LayOutChooserBox having given m_box a QBoxLayout; the coverage label is appended
    // last, so it sits under the footer.
    static_cast<QBoxLayout*>(m_box->layout())->addWidget(m_coverage);
}

QString SummaryReportPage::heading() const
{
    return m_box->title();
}

bool SummaryReportPage::canSave() const
{
    // Saving is offered only once the report table holds at least one row.
    return m_list->rowCount() > 0;
}

WorkbookResult SummaryReportPage::save(Format format, const QString& fileName, Progress& progress)
{
    WorkbookResult result;
    switch (format) {
    case Excel: {
        // The heading's second line names the chosen entry only when a catalogue was set;
        // otherwise it is an empty string.
        const WorkbookHeading heading{
            this->heading(), m_catalogue
                                 ? ExportNaming::ChooserLine(m_names.chooserLine, *m_catalogue,
                                                             m_chooser->currentText())
                                 : QString()};
        // The workbook writers already return a WorkbookResult, so it is passed back as is.
        return m_report == OperatorReport
                   ? WriteOperatorReportWorkbook(m_connection, fileName, heading, progress)
                   : WriteGoodsReportWorkbook(m_connection, fileName, heading, progress);
    }
    case Json:
        // The JSON writers give only an Outcome: it fills the Outcome part of the result and the
        // rest stays default.
        static_cast<Outcome&>(result) =
            m_report == OperatorReport ? WriteOperatorReportJson(m_connection, fileName, progress)
                                       : WriteGoodsReportJson(m_connection, fileName, progress);
        break;
    // offers() excludes Pdf, so this case returns the untouched default result.
    case Pdf: break;
    }
    return result;
}

void SummaryReportPage::setFooter(const QString& label, const QString& weight,
                                  const QString& quantity, const QString& hours)
{
    // Each text is keyed by column index, so the footer lines up with name, weight, quantity and
    // hours.
    m_footer->setTexts({{NameColumn, label},
                        {WeightColumn, weight},
                        {QuantityColumn, quantity},
                        {HoursColumn, hours}});
}

void SummaryReportPage::setCoverage(const QString& text)
{
    m_coverage->setText(text);
}
