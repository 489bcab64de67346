#pragma once

#include "app/sheets/ReportPage.h"

#include "control/FillControl.h"

#include <QWidget>

#include <functional>

class Connection;
class FillControlCharts;
class FillControlModel;
class GridView;
class Progress;
class QComboBox;
class QGroupBox;
class QLabel;
class TableList;

// The report sheet "Контроль фасовки": the chooser of an operator, one row per goods code with
// the average system's verdict and an editable nominal, and the charts of the chosen row.
class FillControlPage : public QWidget, public ReportPage {
    Q_OBJECT
public:
    FillControlPage(Connection& connection, Progress& progress, QWidget* parent);

    // The catalogue lists whose codes, names and order the view follows.
    void setCatalogues(const TableList* goods, const TableList* operators);

    // What builds the view: reportTable's registrations unless set otherwise.
    using Source =
        std::function<FillControlResult(const TableList& goods, const TableList& operators,
                                        const QString& chooserText, Progress& progress)>;
    void setSource(Source source) { m_source = std::move(source); }

    // Builds the view for the operator chosen (every operator when the chooser is empty) and
    // captions its frame; false when there is nothing to show. A stop leaves it empty.
    bool Build(const QString& caption);

    QString stem() const override { return QStringLiteral("Контроль фасовки"); }
    QString heading() const override;
    bool offers(Format format) const override { return format != Json; }
    bool canSave() const override;
    // The view as a workbook or, with its charts, as PDF.
    WorkbookResult save(Format format, const QString& fileName, Progress& progress) override;

    QGroupBox* box() const { return m_box; }
    QComboBox* chooser() const { return m_chooser; }
    GridView* grid() const { return m_grid; }
    FillControlModel& model() const { return *m_model; }
    FillControlCharts* charts() const { return m_charts; }
    // The row whose charts are shown; -1 for none.
    int chartedRow() const;

private:
    void showChartsOf(int row);
    // How many goods were judged and how they came out, under the grid.
    void showSummary();
    // "Оператор: <code> <name>" of the operator chosen; empty for every operator.
    QString chooserLine() const;

    Connection& m_connection;
    Progress& m_progress;
    const TableList* m_goods = nullptr;
    const TableList* m_operators = nullptr;
    Source m_source;

    QGroupBox* m_box;
    QComboBox* m_chooser;
    FillControlModel* m_model;
    GridView* m_grid;
    FillControlCharts* m_charts;
    QLabel* m_summary;
};
