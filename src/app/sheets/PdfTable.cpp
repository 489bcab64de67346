#include "app/sheets/PdfTable.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <climits>
#include <numeric>

namespace {

// Smaller than this a figure is no longer read on paper: it is broken over lines instead.
constexpr qreal kSmallestPoints = 3.5;

const QColor kHeaderFill(192, 192, 192);

} // namespace

PdfTable::PdfTable(QPdfWriter& writer, QPainter& painter, const QList<int>& shares,
                   const QStringList& titles, int top)
    : m_writer(writer), m_painter(painter), m_titles(titles), m_y(top)
{
    const int total = std::accumulate(shares.begin(), shares.end(), 0);
    int x = 0;
    for (const int share : shares) {
        const int width = m_painter.device()->width() * share / total;
        m_columns.append({x, width});
        x += width;
    }
    // A quarter of a line keeps the text off the cell's lines at either side.
    m_padding = QFontMetrics(m_painter.font(), m_painter.device()).height() / 4;
    header();
}

void PdfTable::row(const QStringList& texts)
{
    draw(texts, m_painter.font(), QColor());
}

void PdfTable::header()
{
    QFont bold = m_painter.font();
    bold.setBold(true);
    draw(m_titles, bold, kHeaderFill);
}

void PdfTable::draw(const QStringList& texts, const QFont& font, const QColor& fill)
{
    QList<Cell> cells;
    int height = 0;
    for (qsizetype column = 0; column < m_columns.size(); ++column) {
        cells.append(fit(font, texts.value(column), m_columns[column].second - 2 * m_padding));
        height = std::max(height, cells.back().height);
    }
    // A cell taller than a page (a name of thousands of characters) is cut at the page's end.
    height = std::min(height + 2 * m_padding, m_painter.device()->height());
    if (m_y + height > m_painter.device()->height()) {
        m_writer.newPage();
        m_y = 0;
        const bool isHeader = &texts == &m_titles;
        if (!isHeader) {
            header();
        }
    }
    const QFont plain = m_painter.font();
    for (qsizetype column = 0; column < m_columns.size(); ++column) {
        const QRect cell(m_columns[column].first, m_y, m_columns[column].second, height);
        if (fill.isValid()) {
            m_painter.fillRect(cell, fill);
        }
        m_painter.drawRect(cell);
        m_painter.setFont(cells[column].font);
        m_painter.drawText(cell.adjusted(m_padding, m_padding, -m_padding, -m_padding),
                           Qt::AlignVCenter | Qt::AlignLeft | cells[column].flags,
                           texts.value(column));
    }
    m_painter.setFont(plain);
    m_y += height;
}

PdfTable::Cell PdfTable::fit(const QFont& font, const QString& text, int width) const
{
    Cell cell{font, Qt::TextWordWrap, 0};
    for (;;) {
        const QFontMetrics metrics(cell.font, m_painter.device());
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, width, INT_MAX / 2), cell.flags, text);
        cell.height = needed.height();
        if (needed.width() <= width || cell.flags & Qt::TextWrapAnywhere) {
            return cell;
        }
        // Its widest word does not fit: smaller by the share it runs over, then broken.
        const qreal points = cell.font.pointSizeF() * width / needed.width() * 0.98;
        if (points < kSmallestPoints) {
            cell.font = font;
            cell.flags = Qt::TextWrapAnywhere;
        } else {
            cell.font.setPointSizeF(points);
        }
    }
}
