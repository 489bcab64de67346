#pragma once

#include <QMap>
#include <QWidget>

class QLabel;
class QTableView;

// The one footer line under a report grid: texts under the columns they belong to, following
// the grid's column positions and scrolling. Each text is a label of its own, so that a screen
// reader reads the totals as it reads the rest of the window.
class FooterLine : public QWidget {
    Q_OBJECT
public:
    FooterLine(QTableView* grid, QWidget* parent);

    void setTexts(const QMap<int, QString>& textByColumn);
    QString text(int column) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Puts every label under its column.
    void placeLabels();

    QTableView* m_grid;
    QMap<int, QLabel*> m_labels;
};
