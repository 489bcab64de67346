#include "app/sheets/FillControlPdf.h"

#include "app/sheets/FillControlCharts.h"
#include "app/sheets/FillControlModel.h"
#include "control/FillColumns.h"
#include "storage/FileErrors.h"

#include <QChartView>
#include <QDateTime>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <array>
#include <numeric>

namespace {

// Shares of the page's width, column by column.
constexpr std::array<int, FillColumns::ColumnCount> kShares = {6, 14, 5, 6, 5, 5, 5, 6,
                                                               4, 6,  6, 6, 7, 6, 17};

// Lays the table out row by row, starting new pages as the rows run over.
class TablePainter {
public:
    TablePainter(QPdfWriter& writer, QPainter& painter, int top)
        : m_writer(writer), m_painter(painter), m_y(top)
    {
        const int total = std::accumulate(kShares.begin(), kShares.end(), 0);
        int x = 0;
        for (int column = 0; column < FillColumns::ColumnCount; ++column) {
            const int width = m_painter.device()->width() * kShares[column] / total;
            m_cells[column] = {x, width};
            x += width;
        }
        m_rowHeight = m_painter.fontMetrics().height() * 2 + m_painter.fontMetrics().height() / 2;
    }

    void header()
    {
        QFont bold = m_painter.font();
        bold.setBold(true);
        const QFont plain = m_painter.font();
        m_painter.setFont(bold);
        QStringList titles;
        for (int column = 0; column < FillColumns::ColumnCount; ++column) {
            titles << FillColumns::Title(column);
        }
        row(titles, QColor(192, 192, 192));
        m_painter.setFont(plain);
    }

    void row(const QStringList& texts, const QColor& fill = QColor())
    {
        if (m_y + m_rowHeight > m_painter.device()->height()) {
            m_writer.newPage();
            m_y = 0;
            if (!m_inHeader) {
                m_inHeader = true;
                header();
                m_inHeader = false;
            }
        }
        for (int column = 0; column < FillColumns::ColumnCount; ++column) {
            const QRect cell(m_cells[column].first, m_y, m_cells[column].second, m_rowHeight);
            if (fill.isValid()) {
                m_painter.fillRect(cell, fill);
            }
            m_painter.drawRect(cell);
            const QRect inside = cell.adjusted(m_padding, 0, -m_padding, 0);
            m_painter.drawText(inside, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                               texts.value(column));
        }
        m_y += m_rowHeight;
    }

    int bottom() const { return m_y; }

private:
    QPdfWriter& m_writer;
    QPainter& m_painter;
    int m_y;
    int m_rowHeight = 0;
    int m_padding = 20;
    bool m_inHeader = false;
    std::array<std::pair<int, int>, FillColumns::ColumnCount> m_cells;
};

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
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Кварнель"));
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(6.5);
        painter.setFont(font);

        QFont heading = font;
        heading.setPointSizeF(11);
        heading.setBold(true);
        painter.setFont(heading);
        const int line = painter.fontMetrics().height();
        painter.drawText(0, line, title);
        painter.setFont(font);
        const int small = painter.fontMetrics().height();
        int y = line + small;
        for (const QString& text : {chooserLine, QStringLiteral("Дата формирования документа: ") +
                                                     QDateTime::currentDateTime().toString(
                                                         QStringLiteral("dd.MM.yyyy hh:mm:ss"))}) {
            y += small;
            painter.drawText(0, y, text);
        }

        TablePainter table(writer, painter, y + small);
        table.header();
        for (const FillRow& row : model.rows()) {
            QStringList texts;
            for (int column = 0; column < FillColumns::ColumnCount; ++column) {
                texts << FillColumns::Text(row, column);
            }
            table.row(texts);
        }

        // The charts of the chosen row, side by side, on this page if they fit.
        const int width = painter.device()->width();
        const int chartHeight = painter.device()->height() / 2;
        int top = table.bottom() + small * 2;
        if (top + chartHeight > painter.device()->height()) {
            writer.newPage();
            top = 0;
        }
        charts.histogramView()->render(&painter, QRectF(0, top, width / 2 - small, chartHeight));
        charts.runView()->render(&painter,
                                 QRectF(width / 2 + small, top, width / 2 - small, chartHeight));
        if (!painter.end()) {
            file.cancelWriting();
            return FileErrors::describeSave(failure, fileName, file.errorString());
        }
    }
    if (!file.commit()) {
        return FileErrors::describeSave(failure, fileName, file.errorString());
    }
    return QString();
}
