/*
 * Lays out the fill-control sheet: a framed operator chooser, a splitter holding the grid and the
 * charts, and a summary line. Build needs the catalogues from setCatalogues. It runs the custom
 * source or BuildFillControl and loads the result into the model. The model's reset then selects
 * the first row, charts it and refreshes the summary. Moving the current row redraws the charts,
 * and a rejudged nominal redraws them only when that row is the charted one. save writes the rows
 * as a workbook, or as a PDF that includes the charts on screen.
 */
#include "app/sheets/FillControlPage.h"

#include "app/JobScope.h"
#include "app/MessageBox.h"
#include "app/sheets/ChooserBox.h"
#include "app/sheets/FillControlCharts.h"
#include "app/sheets/FillControlModel.h"
#include "app/sheets/FillControlPdf.h"
#include "app/sheets/FrozenColumnsView.h"
#include "app/sheets/GridView.h"
#include "control/FillColumns.h"
#include "control/FillSummary.h"
#include "export/ExportNaming.h"
#include "export/FillControlWorkbook.h"
#include "storage/Progress.h"
#include "storage/TableList.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSplitter>

namespace {

// The splitter's parts in proportion: the grid two, the charts one.
constexpr int kShare = 1000;

} // namespace

FillControlPage::FillControlPage(Connection& connection, Progress& progress, QWidget* parent)
    : QWidget(parent), m_connection(connection), m_progress(progress),
      m_box(new QGroupBox(QStringLiteral("Контроль фасовки за указанный период"), this)),
      m_chooser(new QComboBox(m_box)), m_model(new FillControlModel(connection, this)),
      m_summary(new QLabel(m_box))
{
    setObjectName(QStringLiteral("ReportControlSheet"));
    m_box->setObjectName(QStringLiteral("ReportByControlBox"));
    m_chooser->setObjectName(QStringLiteral("ReportSelectControlBox"));
    // The chooser accepts typed text without adding it as an item; Build reads the chooser's
    // current text.
    m_chooser->setEditable(true);
    m_chooser->setInsertPolicy(QComboBox::NoInsert);
    m_chooser->setMinimumWidth(250);

    auto* splitter = new QSplitter(Qt::Horizontal, m_box);
    splitter->setObjectName(QStringLiteral("ReportControlSplitter"));
    splitter->setChildrenCollapsible(false);
    m_grid = new GridView(QStringLiteral("ReportControlGrid"), splitter);
    m_grid->setModel(m_model);
    // The verdict is read with the name, so it stands right after it on the screen; the
    // model keeps its order, which the workbook and the PDF follow.
    m_grid->horizontalHeader()->moveSection(
        m_grid->horizontalHeader()->visualIndex(FillColumns::Verdict), FillColumns::Name + 1);
    // One width per model column, in the model's order.
    m_grid->setColumnWidths({{60},
                             {160},
                             {50},
                             {60},
                             {50},
                             {50},
                             {50},
                             {60},
                             {45},
                             {55},
                             {55},
                             {55},
                             {70},
                             {60},
                             // Wide enough for the icon and "Не соответствует" at any width.
                             {150, true}});
    // Only the nominal is typed into the grid; the rest is computed.
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    new FrozenColumnsView(QStringLiteral("ReportControlFrozenGrid"), m_grid,
                          {FillColumns::Code, FillColumns::Name});
    m_charts = new FillControlCharts(splitter);
    splitter->addWidget(m_grid);
    splitter->addWidget(m_charts);
    // The charts take a third: their titles and axes need the room.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({2 * kShare, kShare});

    m_summary->setObjectName(QStringLiteral("ReportControlSummary"));
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    LayOutChooserBox(this, m_box, QStringLiteral("Выбрать оператора:"), m_chooser, splitter,
                     m_summary);

    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // After a reset, the first row becomes current. If there are no rows, the grid reports a
        // row the model does not have, so showRow gets null and both charts are left empty.
        m_grid->setCurrentRowNumber(0);
        showChartsOf(m_grid->currentRowNumber());
        showSummary();
    });
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { showChartsOf(current.row()); });
    connect(m_model, &FillControlModel::rowJudged, this, [this](int row) {
        // A nominal changed on another row leaves the shown charts alone, but the summary always
        // counts again.
        if (row == chartedRow()) {
            showChartsOf(row);
        }
        showSummary();
    });
    connect(m_model, &FillControlModel::note, this,
            [this](const QString& text) { m_progress.ShowNote(text); });
    connect(m_model, &FillControlModel::databaseError, this, [this](const QString& error) {
        MessageBox::critical(this, QStringLiteral("Ошибка базы данных"), error);
    });
}

void FillControlPage::setCatalogues(const TableList* goods, const TableList* operators)
{
    m_goods = goods;
    m_operators = operators;
}

bool FillControlPage::Build(const QString& caption)
{
    m_box->setTitle(caption);
    // Without both catalogues nothing is built: the caption is set and false is returned.
    if (!m_goods || !m_operators) {
        return false;
    }
    const JobScope job(m_progress, this);
    FillControlResult result =
        m_source ? m_source(*m_goods, *m_operators, m_chooser->currentText(), m_progress)
                 : BuildFillControl(m_connection, *m_goods, *m_operators, m_chooser->currentText(),
                                    m_progress);
    // The outcome is copied out before setRows takes the result by move.
    const Outcome built = result;
    m_model->setRows(std::move(result));
    job.report(built, QStringLiteral("Ошибка формирования отчета"),
               QStringLiteral("Построение отчета остановлено; отчет пуст."));
    // An empty result disables the grid as well as returning false.
    m_grid->setEnabled(m_model->rowCount() > 0);
    return m_model->rowCount() > 0;
}

QString FillControlPage::heading() const
{
    return m_box->title();
}

bool FillControlPage::canSave() const
{
    return m_model->rowCount() > 0;
}

QString FillControlPage::chooserLine() const
{
    // With no operator catalogue there is no chooser line, which leaves the export headings
    // without one.
    return m_operators ? ExportNaming::ChooserLine(QStringLiteral("Оператор: "), *m_operators,
                                                   m_chooser->currentText())
                       : QString();
}

WorkbookResult FillControlPage::save(Format format, const QString& fileName, Progress& progress)
{
    WorkbookResult result;
    switch (format) {
    case Excel:
        // Excel returns the workbook writer's own result. PDF fills only the error text. Json
        // writes nothing, since offers() rules it out.
        return WriteFillControlWorkbook(m_model->rows(), fileName, {heading(), chooserLine()},
                                        progress);
    case Pdf:
        result.error = WriteFillControlPdf(fileName, heading(), chooserLine(), *m_model, *m_charts);
        break;
    case Json: break;
    }
    return result;
}

int FillControlPage::chartedRow() const
{
    // Gives -1 whenever the grid's current row is not a row of the model, as happens with an empty
    // model.
    return m_model->row(m_grid->currentRowNumber()) ? m_grid->currentRowNumber() : -1;
}

void FillControlPage::showChartsOf(int row)
{
    m_charts->showRow(m_model->row(row), m_model->samples());
}

void FillControlPage::showSummary()
{
    m_summary->setText(m_model->rowCount() > 0 ? FillSummary::Line(m_model->rows()) : QString());
}
