#pragma once

#include <QList>
#include <QTableView>

#include <functional>

// A data grid as every sheet uses it: whole rows selected (several with Ctrl and Shift),
// no editing in place, and columns that share the grid's width in proportion to their
// starting widths (fixed columns keep theirs), never narrower than their titles (a narrow
// fixed column shows its title whole as a tooltip). Once the user sets a column's width, every
// column keeps the width it has then, whatever the grid's size; those widths can be taken and
// given back (the window remembers them across starts).
class GridView : public QTableView {
    Q_OBJECT
public:
    struct ColumnWidth {
        int width = 64; // the toolkit's default column width
        bool fixed = false;
        bool hidden = false;
    };

    GridView(const QString& name, QWidget* parent);

    void setColumnWidths(const QList<ColumnWidth>& widths);

    // Every column's width once the user has set one (a hidden column's planned width); empty
    // while the columns still share the grid's width.
    QList<int> userColumnWidths() const { return m_userWidths; }
    // Takes widths given earlier: false, and the grid's own widths kept, when they are not one
    // per column or not a width at all. A column comes back at least kNarrowestColumn wide and
    // hidden only when the grid hides it.
    bool restoreColumnWidths(const QList<int>& widths);

    static constexpr int kNarrowestColumn = 20;
    static constexpr int kWidestColumn = 10000;

    // The room the column's title needs on one line, at the header's font.
    int titleWidth(int column) const;
    // The column's whole title when its section is too narrow to show it (a fixed narrow
    // column), as the header's tooltip shows it; empty otherwise.
    QString titleTip(int column) const;

    // The row under the cursor; the first row when none is current; -1 when empty.
    int currentRowNumber() const;
    void setCurrentRowNumber(int row);
    QList<int> selectedRowNumbers() const;
    int rowCount() const;

    // A picture shown behind the rows (the scales grid shows one while it is empty).
    void setBackgroundPicture(const std::function<QPixmap(const QSize&)>& painter);
    void setBackgroundVisible(bool visible);
    bool isBackgroundVisible() const { return m_backgroundVisible; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitColumns();
    void noteUserWidth(int column, int width);

    QList<ColumnWidth> m_widths;
    QList<int> m_userWidths;
    // The grid's own width changes are not the user's.
    bool m_fitting = false;
    std::function<QPixmap(const QSize&)> m_background;
    bool m_backgroundVisible = false;
};
