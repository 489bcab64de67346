#pragma once

#include <QWidget>

class Connection;
class FooterLine;
class GridView;
class QComboBox;
class QGroupBox;
class TableList;

// One summary report sheet of the workspace: its frame, the chooser bar, the grid over the
// report table and its footer line. The operator report and the goods report differ only
// in names and in their first two columns.
class SummaryReportPage : public QWidget {
    Q_OBJECT
public:
    struct Names {
        QString page, box, boxCaption, chooser, chooserLabel, grid, table;
        QString codeField, codeTitle, nameField, nameTitle;
    };

    SummaryReportPage(Connection& connection, const Names& names, QWidget* parent);

    QGroupBox* box() const { return m_box; }
    QComboBox* chooser() const { return m_chooser; }
    GridView* grid() const { return m_grid; }
    TableList& list() const { return *m_list; }
    FooterLine* footer() const { return m_footer; }

    // The footer under the name, weight, quantity and (hidden) hours columns.
    void setFooter(const QString& label, const QString& weight, const QString& quantity,
                   const QString& hours);

private:
    QGroupBox* m_box;
    QComboBox* m_chooser;
    TableList* m_list;
    GridView* m_grid;
    FooterLine* m_footer;
};
