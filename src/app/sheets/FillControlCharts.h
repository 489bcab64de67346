#pragma once

#include <QWidget>

#include <optional>

class FillSamples;
class QChart;
class QChartView;
struct FillRow;

// The two charts of the goods item chosen in the fill-control view: the histogram of its net
// weights with the nominal, T1, T2 and the weight limits as upright lines, and its weights in
// time order with their running mean. Both get already reduced data (FillCharts), so a million
// registrations draw as fast as a thousand.
class FillControlCharts : public QWidget {
    Q_OBJECT
public:
    explicit FillControlCharts(QWidget* parent);

    // Shows the row's charts from its registrations; empty charts for none.
    void showRow(const FillRow* row, const FillSamples& samples);

    QChartView* histogramView() const { return m_histogram; }
    QChartView* runView() const { return m_run; }
    // The goods code of the row shown; none while the charts are empty.
    const std::optional<QString>& shownCode() const { return m_shownCode; }

    // New charts of a row, for whoever lays them out at a size of its own (the PDF).
    static QChart* histogramOf(const FillRow& row, const FillSamples& samples);
    static QChart* runOf(const FillRow& row, const FillSamples& samples);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The height of a chart view below which its legend leaves the room to the axes.
    static constexpr int kLegendHeight = 180;

    static void replaceChart(QChartView* view, QChart* chart);
    static void fitToHeight(QChartView* view);

    QChartView* m_histogram;
    QChartView* m_run;
    std::optional<QString> m_shownCode;
};
