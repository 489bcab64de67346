/*
 * Writes the fill-control view to an A4 landscape PDF, going through a QSaveFile so an existing
 * file is only replaced when the whole document has been written. It draws a heading, the chooser
 * line and the creation time, then every model row through PdfTable with its column shares, and
 * then the charts of the row the window shows, rebuilt at page size. Failures come back as a
 * message and success as an empty string.
 */
#include "app/sheets/FillControlPdf.h"

#include "app/sheets/FillControlCharts.h"
#include "app/sheets/FillControlModel.h"
#include "app/sheets/PdfTable.h"
#include "control/FillColumns.h"
#include "storage/FileErrors.h"

#include <QChart>
#include <QDateTime>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace {

// Shares of the page's width, column by column.
const QList<int> kShares = {6, 14, 5, 6, 5, 5, 5, 6, 4, 6, 6, 6, 7, 6, 17};

// The row whose charts the window shows; none when it shows none.
const FillRow* shownRow(const FillControlModel& model, const FillControlCharts& charts)
{
    // The shown row is found by goods code, not by grid position, so the grid's sort order or
    // column moves do not matter.
    if (!charts.shownCode()) {
        return nullptr;
    }
    for (const FillRow& row : model.rows()) {
        if (row.code == *charts.shownCode()) {
            return &row;
        }
    }
    return nullptr;
}

// Lays a chart out at the target's size as a screen of 96 dpi would show it and draws it
// there: the window's own views are too narrow for a page, their titles and labels elided.
void renderChart(QPainter& painter, QChart* chart, const QRectF& target)
{
    QGraphicsScene scene; // owns the chart from here
    scene.addItem(chart);
    // Lays the chart out in 96-dpi units, then scales it back up to the target. At 1200 dpi, a
    // target 1000 device pixels wide is laid out 80 units wide.
    const qreal scale = 96.0 / painter.device()->logicalDpiX();
    chart->setGeometry(QRectF(QPointF(0, 0), target.size() * scale));
    // Activating the layout places titles, axes and legend within the new geometry before the
    // scene is rendered.
    chart->layout()->activate();
    scene.setSceneRect(chart->geometry());
    scene.render(&painter, target, scene.sceneRect());
}

} // namespace

QString WriteFillControlPdf(const QString& fileName, const QString& title,
                            const QString& chooserLine, const FillControlModel& model,
                            const FillControlCharts& charts)
{
    const QString failure = QStringLiteral("Не удалось сохранить файл");
    // A write-protected file is kept, as every format keeps it.
    if (QString refused = FileErrors::refusal(failure, fileName); !refused.isEmpty()) {
        return refused;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return FileErrors::describeSave(failure, fileName, file.errorString());
    }
    {
        // The writer and painter live in this block, so the PDF is finished and flushed before
        // commit runs.
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Кварнель"));
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(6.5);

        QFont heading = font;
        heading.setPointSizeF(11);
        heading.setBold(true);
        painter.setFont(heading);
        const int line = painter.fontMetrics().height();
        painter.drawText(0, line, title);
        painter.setFont(font);
        const int small = painter.fontMetrics().height();
        int y = line + small;
        // The chooser line gets its own line even when it is empty.
        for (const QString& text : {chooserLine, QStringLiteral("Дата формирования документа: ") +
                                                     QDateTime::currentDateTime().toString(
                                                         QStringLiteral("dd.MM.yyyy hh:mm:ss"))}) {
            y += small;
            painter.drawText(0, y, text);
        }

        QStringList titles;
        for (int column = 0; column < FillColumns::ColumnCount; ++column) {
            titles << FillColumns::Title(column);
        }
        // The table begins one small line below the creation time.
        PdfTable table(writer, painter, kShares, titles, y + small);
        for (const FillRow& row : model.rows()) {
            QStringList texts;
            for (int column = 0; column < FillColumns::ColumnCount; ++column) {
                texts << FillColumns::Text(row, column);
            }
            table.row(texts);
        }

        // The charts of the chosen row, side by side under its name, on this page if they fit.
        if (const FillRow* row = shownRow(model, charts)) {
            const int width = painter.device()->width();
            const int chartHeight = painter.device()->height() / 2;
            int top = table.bottom() + small;
            // If the charts and their heading do not fit below the table, they go on a new page.
            // Each chart is half a page high.
            if (top + small * 2 + chartHeight > painter.device()->height()) {
                writer.newPage();
                top = 0;
            }
            painter.setFont(heading);
            top += line;
            painter.drawText(0, top,
                             QStringLiteral("Графики товара: %1 «%2»").arg(row->code, row->name));
            painter.setFont(font);
            top += small;
            const FillSamples& samples = model.samples();
            // The charts are built new for the page, not taken from the window's narrow views, and
            // renderChart's scene deletes each one after drawing it.
            renderChart(painter, FillControlCharts::histogramOf(*row, samples),
                        QRectF(0, top, width / 2 - small, chartHeight));
            renderChart(painter, FillControlCharts::runOf(*row, samples),
                        QRectF(width / 2 + small, top, width / 2 - small, chartHeight));
        }
        if (!painter.end()) {
            // If the painter cannot finish, the temporary file is discarded and any earlier file
            // stays as it was.
            file.cancelWriting();
            return FileErrors::describeSave(failure, fileName, file.errorString());
        }
    }
    // Only commit replaces the target file; until then a failure leaves it unchanged.
    if (!file.commit()) {
        return FileErrors::describeSave(failure, fileName, file.errorString());
    }
    return QString();
}
