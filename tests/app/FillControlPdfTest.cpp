#include "MainFormFixture.h"
#include "app/FileDialog.h"
#include "app/MessageBox.h"
#include "app/sheets/GridView.h"

#include <QChart>
#include <QChartView>
#include <QDate>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QValueAxis>

namespace {

// A word of a PDF page as poppler reads it, with its box in points.
struct Word {
    QString text;
    QRectF box;
};

// The fill-control view of two goods items whose texts are the PDF's hardest cases: sugar fails
// all three rules (the longest verdict), and salt weighs so much that its figures run to ten
// digits and more. The second page holds the charts of the chosen row.
class FillControlPdfTest : public MainFormFixture {
protected:
    void SetUp() override
    {
        seedSql({QStringLiteral("INSERT INTO packTable (code, name) VALUES ('101', 'Сахар'), "
                                "('102', 'Соль')"),
                 QStringLiteral("INSERT INTO operatorTable (code, name, pin) VALUES ('7', "
                                "'Петров', '1')"),
                 QStringLiteral("INSERT INTO packNominal (code, nominalGr) VALUES ('101', 1000), "
                                "('102', 2000000000)")});
        startWindow();
        // Sugar, Qn 1000 g, TNE 15 g: the mean is below Qn, one pack in ten is below T1 and
        // below T2. Salt: three heavy packs, 4 Mt beyond the nominal in all.
        QStringList rows;
        for (int pack = 0; pack < 10; ++pack) {
            rows << QStringLiteral("('2023-05-17 10:%1:00', '7', '101', 'сахар', %2, 950, 1050)")
                        .arg(pack, 2, 10, QLatin1Char('0'))
                        .arg(pack == 3 ? 960 : 990);
        }
        for (int pack = 0; pack < 3; ++pack) {
            rows << QStringLiteral("('2023-05-17 11:%1:00', '7', '102', 'соль', 2147483000, "
                                   "2000000000, 2147483647)")
                        .arg(pack, 2, 10, QLatin1Char('0'));
        }
        showFillControlOf(rows, QDate(2023, 5, 1), QDate(2023, 5, 17));
        grid = find<GridView>(QStringLiteral("ReportControlGrid"));
    }

    // Saves the view as a PDF and returns the words of one page.
    QList<Word> savedPage(int page)
    {
        const QString pdf = m_out.path() + QStringLiteral("/control.pdf");
        FileDialog::setNextFileName(pdf);
        find<QToolButton>(QStringLiteral("ReportSaveToPdfButton"))->click();
        EXPECT_TRUE(MessageBox::shown().isEmpty()) << MessageBox::last().text.toStdString();
        const QString number = QString::number(page);
        const QString html = run({QStringLiteral("-bbox"), QStringLiteral("-f"), number,
                                  QStringLiteral("-l"), number, pdf, QStringLiteral("-")});
        static const QRegularExpression word(
            QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                           "yMax=\"([\\d.]+)\">([^<]*)</word>"));
        QList<Word> words;
        for (auto match = word.globalMatch(html); match.hasNext();) {
            const QRegularExpressionMatch one = match.next();
            const QPointF from(one.captured(1).toDouble(), one.captured(2).toDouble());
            const QPointF to(one.captured(3).toDouble(), one.captured(4).toDouble());
            words << Word{unescaped(one.captured(5)), QRectF(from, to)};
        }
        return words;
    }

    // The text of the saved PDF in the order it was drawn, every run of blanks one space.
    QString savedText()
    {
        const QString text =
            run({QStringLiteral("-raw"), m_out.path() + QStringLiteral("/control.pdf"),
                 QStringLiteral("-")});
        return text.simplified();
    }

    // The first page as poppler draws it, two pixels to a point.
    QImage renderedFirstPage()
    {
        const QString image = m_out.path() + QStringLiteral("/page");
        run({QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("144"),
             QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
             QStringLiteral("-singlefile"), m_out.path() + QStringLiteral("/control.pdf"), image},
            QStringLiteral("pdftoppm"));
        return QImage(image + QStringLiteral(".png"));
    }

    static QString run(const QStringList& arguments,
                       const QString& program = QStringLiteral("pdftotext"))
    {
        QProcess tool;
        tool.start(program, arguments);
        EXPECT_TRUE(tool.waitForFinished(30000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    static QString unescaped(QString text)
    {
        return text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    }

    QTemporaryDir m_out;
    GridView* grid = nullptr;
};

// Every text of the table stands whole in its cell: the longest verdict and the widest header
// wrap over as many lines as they need, and figures of ten digits and more stay whole
// without running into the next cell.
TEST_F(FillControlPdfTest, EveryCellTextIsWholeAndInsideItsCell)
{
    const QList<Word> words = savedPage(1);
    ASSERT_FALSE(words.isEmpty());
    const QString text = savedText();
    for (const char* whole :
         {"Не соответствует: среднее ниже номинала; ниже Qn − TNE более 2,5 % упаковок; есть "
          "упаковки ниже Qn − 2·TNE",
          "Перевес сверх номинала, кг", "Ниже Qn − 2·TNE, шт.", "2147483000,00", "442449,000",
          "7,37"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(whole))) << whole << "\n" << text.toStdString();
    }
    // Whole numbers are single words; a figure that ran over its cell would cover its
    // neighbour's words.
    for (const char* figure : {"2147483000", "2147483000,00", "442449,000"}) {
        EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const Word& one) {
            return one.text == QString::fromUtf8(figure);
        })) << figure;
    }
    for (qsizetype first = 0; first < words.size(); ++first) {
        for (qsizetype second = first + 1; second < words.size(); ++second) {
            const QRectF shared = words[first].box.intersected(words[second].box);
            // Lines of one cell may touch by a hair; a word over another shares much more.
            EXPECT_FALSE(shared.width() > 0.5 && shared.height() > 1.0)
                << words[first].text.toStdString() << " / " << words[second].text.toStdString();
        }
    }

    // The header's words lie inside its grey cells: above a cell's first line and below its
    // last the page is still the header's grey, not the cell's line or the white outside it.
    const auto first =
        std::find_if(words.begin(), words.end(), [](const Word& one) { return one.text == "Код"; });
    const auto last =
        std::find_if(first, words.end(), [](const Word& one) { return one.text == "Заключение"; });
    ASSERT_TRUE(last != words.end());
    const QList<Word> header(first, last + 1);
    const QImage page = renderedFirstPage();
    ASSERT_FALSE(page.isNull());
    for (const Word& one : header) {
        const auto beside = [&](bool above) {
            return std::any_of(header.begin(), header.end(), [&](const Word& other) {
                const bool sameColumn =
                    other.box.left() < one.box.right() && one.box.left() < other.box.right();
                return sameColumn && (above ? other.box.bottom() <= one.box.top()
                                            : other.box.top() >= one.box.bottom());
            });
        };
        const int x = qRound(one.box.center().x() * 2);
        if (!beside(true)) {
            EXPECT_EQ(page.pixelColor(x, qRound((one.box.top() - 0.75) * 2)), QColor(192, 192, 192))
                << "above " << one.text.toStdString();
        }
        if (!beside(false)) {
            EXPECT_EQ(page.pixelColor(x, qRound((one.box.bottom() + 0.75) * 2)),
                      QColor(192, 192, 192))
                << "below " << one.text.toStdString();
        }
    }
}

// The charts say whose they are: the goods item chosen in the view, by code and name.
TEST_F(FillControlPdfTest, TheChartsPageNamesItsGoodsItem)
{
    grid->setCurrentRowNumber(1);
    savedPage(1);
    const QString text = savedText();
    EXPECT_TRUE(text.contains(QStringLiteral("Графики товара: 102 «Соль»"))) << text.toStdString();
}

// The count axis of a histogram shows whole packs only: a highest bar of 3 gets 0, 1, 2, 3.
TEST_F(FillControlPdfTest, TheHistogramCountsInWholePacks)
{
    grid->setCurrentRowNumber(1);
    QChart* chart = find<QChartView>(QStringLiteral("ControlHistogramView"))->chart();
    const auto axes = chart->axes(Qt::Vertical);
    ASSERT_EQ(axes.size(), 1);
    auto* counts = qobject_cast<QValueAxis*>(axes.front());
    ASSERT_NE(counts, nullptr);
    // The ticks the axis draws: from its anchor by its interval, or evenly by their number.
    QList<double> ticks;
    if (counts->tickType() == QValueAxis::TicksDynamic) {
        for (double tick = counts->tickAnchor(); tick <= counts->max() + 1e-9;
             tick += counts->tickInterval()) {
            if (tick >= counts->min() - 1e-9) {
                ticks << tick;
            }
        }
    } else {
        const double step = (counts->max() - counts->min()) / (counts->tickCount() - 1);
        for (int tick = 0; tick < counts->tickCount(); ++tick) {
            ticks << counts->min() + tick * step;
        }
    }
    EXPECT_EQ(ticks, (QList<double>{0, 1, 2, 3}));
}

} // namespace
