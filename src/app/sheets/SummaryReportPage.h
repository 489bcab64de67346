#pragma once

#include "app/sheets/ReportPage.h"

#include <QWidget>

class Connection;
class FooterLine;
class GridView;
class QComboBox;
class QGroupBox;
class QLabel;
class TableList;

// One summary report sheet of the workspace: its frame, the chooser bar, the grid over the
// report table and its footer line. The operator report and the goods report differ only
// in names, in their first two columns and in the writers of their files.
class SummaryReportPage : public QWidget, public ReportPage {
    Q_OBJECT
public:
    enum Report { OperatorReport, GoodsReport };
    struct Names {
        QString page, box, boxCaption, chooser, chooserLabel, grid, table;
        QString codeField, codeTitle, nameField, nameTitle;
        QString stem;        // as the navigation button reads
        QString chooserLine; // the workbook's line naming the chosen one ("Товар: ")
    };

    SummaryReportPage(Connection& connection, Report report, const Names& names, QWidget* parent);

    // The catalogue the chooser picks from, for the workbook's chooser line.
    void setChooserCatalogue(const TableList* catalogue) { m_catalogue = catalogue; }

    QGroupBox* box() const { return m_box; }
    QComboBox* chooser() const { return m_chooser; }
    GridView* grid() const { return m_grid; }
    TableList& list() const { return *m_list; }
    FooterLine* footer() const { return m_footer; }

    // The footer under the name, weight, quantity and (hidden) hours columns.
    void setFooter(const QString& label, const QString& weight, const QString& quantity,
                   const QString& hours);
    // The line under the footer saying which registrations the rows cover.
    void setCoverage(const QString& text);
    QLabel* coverage() const { return m_coverage; }

    QString stem() const override { return m_names.stem; }
    QString heading() const override;
    bool offers(Format format) const override { return format != Pdf; }
    bool canSave() const override;
    WorkbookResult save(Format format, const QString& fileName, Progress& progress) override;

private:
    Connection& m_connection;
    Report m_report;
    Names m_names;
    const TableList* m_catalogue = nullptr;
    QGroupBox* m_box;
    QComboBox* m_chooser;
    TableList* m_list;
    GridView* m_grid;
    FooterLine* m_footer;
    QLabel* m_coverage;
};
