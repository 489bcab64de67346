#pragma once

#include <QFont>
#include <QList>
#include <QStringList>

class QPainter;
class QPdfWriter;

// A table drawn down the pages of a PDF. Columns take shares of the page's width; a cell's
// text wraps at word boundaries and its row grows to the tallest cell, so nothing is cut. A
// word wider than its cell (a figure of many digits) is set smaller until it fits, and only
// below a readable size is it broken. The header row repeats on every page the table runs
// over.
class PdfTable {
public:
    PdfTable(QPdfWriter& writer, QPainter& painter, const QList<int>& shares,
             const QStringList& titles, int top);

    void row(const QStringList& texts);
    int bottom() const { return m_y; }

private:
    struct Cell {
        QFont font;
        int flags = 0;
        int height = 0;
    };

    void header();
    void draw(const QStringList& texts, const QFont& font, const QColor& fill);
    Cell fit(const QFont& font, const QString& text, int width) const;

    QPdfWriter& m_writer;
    QPainter& m_painter;
    QStringList m_titles;
    QList<std::pair<int, int>> m_columns; // left edge and width
    int m_y;
    int m_padding;
};
