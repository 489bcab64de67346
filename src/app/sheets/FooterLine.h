#pragma once

#include <QMap>
#include <QWidget>

class QTableView;

// The one footer line under a report grid: texts drawn under the columns they belong to,
// following the grid's column positions and scrolling.
class FooterLine : public QWidget {
    Q_OBJECT
public:
    FooterLine(QTableView* grid, QWidget* parent);

    void setTexts(const QMap<int, QString>& textByColumn);
    QString text(int column) const { return m_texts.value(column); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTableView* m_grid;
    QMap<int, QString> m_texts;
};
