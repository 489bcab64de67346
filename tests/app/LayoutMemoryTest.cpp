// The widths the user gives the grids' columns outlive a restart, a report built again and a
// resized window; a remembered state that does not fit the grid leaves its own widths.
#include "app/LayoutMemory.h"
#include "MainFormFixture.h"
#include "TempDataHome.h"
#include "app/sheets/GridView.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Seeds two packs and operator 7 so that the goods grid and the operator report have rows; each
// test starts the window itself.
class LayoutMemoryWindow : public MainFormFixture {
protected:
    void SetUp() override
    {
        seedSql({QStringLiteral(
                     "INSERT INTO packTable (code, name) VALUES ('12', 'Сахар'), ('13', 'Соль')"),
                 QStringLiteral("INSERT INTO operatorTable (code, name, pin) VALUES ('7', "
                                "'Петров', '1')")});
    }

    // Reads every section of the header in logical column order, hidden ones included, so two
    // lists compare column by column.
    QList<int> widths(const char* grid) const
    {
        const QHeaderView* header = find<GridView>(QString::fromLatin1(grid))->horizontalHeader();
        QList<int> sizes;
        for (int column = 0; column < header->count(); ++column) {
            sizes << header->sectionSize(column);
        }
        return sizes;
    }

    // What a drag of the column's right edge in the header does.
    void drag(const char* grid, int column, int width) const
    {
        // resizeSection emits sectionResized just as a drag by the user does.
        find<GridView>(QString::fromLatin1(grid))->horizontalHeader()->resizeSection(column, width);
    }

    // The operator report of three registrations stored after the start.
    void buildOperatorReport()
    {
        // Both rows carry operator 7 and pack 12, which SetUp seeded, and dates inside the range
        // set next.
        ASSERT_TRUE(m_window->connection().exec(
            QStringLiteral("INSERT INTO reportTable (datetime, operatorCode, packCode, weightGr, "
                           "minGr, maxGr) VALUES ('2023-05-17 10:00:00', '7', '12', 480, 490, "
                           "520), ('2023-05-17 10:01:30', '7', '12', 530, 490, 520)")));
        // Start and end dates from May 1 to May 17 take in both registrations.
        find<QDateEdit>(QStringLiteral("ReportScalesStartDateEdit"))->setDate(QDate(2023, 5, 1));
        find<QDateEdit>(QStringLiteral("ReportScalesEndDateEdit"))->setDate(QDate(2023, 5, 17));
        find<QTabWidget>(QStringLiteral("PageControl"))->setCurrentIndex(1);
        auto* button = find<QToolButton>(QStringLiteral("ReportGotoOperatorsButton"));
        // A disabled QToolButton ignores click(), so the button is enabled by hand first.
        button->setEnabled(true);
        button->click();
        QCoreApplication::processEvents();
        // Two registrations of one operator give one row in the operator report.
        ASSERT_EQ(find<GridView>(QStringLiteral("ReportOperatorGrid"))->model()->rowCount(), 1);
    }
};

TEST_F(LayoutMemoryWindow, ColumnWidthsComeBackAfterARestart)
{
    struct Drag {
        const char* grid;
        int column;
        int width;
    };
    // GoodsGrid appears twice, so two columns of the same grid must both survive the restart.
    const QList<Drag> drags = {
        {"GoodsGrid", 1, 333},          {"GoodsGrid", 0, 47},       {"OperatorsGrid", 1, 280},
        {"ReportOperatorGrid", 1, 310}, {"ReportRegsGrid", 2, 155},
    };
    startWindow();
    for (const Drag& d : drags) {
        drag(d.grid, d.column, d.width);
    }
    // The whole list of each grid is kept, so the check after the restart also covers the columns
    // nobody dragged.
    QMap<QString, QList<int>> before;
    for (const Drag& d : drags) {
        before[QString::fromLatin1(d.grid)] = widths(d.grid);
    }

    // The fill control's splitter, the window's own, moved by hand.
    showFillControl();
    auto* splitter = find<QSplitter>(QStringLiteral("ReportControlSplitter"));
    // value() gives 0 for a missing pane, so the sum is safe even if the splitter had fewer than
    // two panes.
    const int whole = splitter->sizes().value(0) + splitter->sizes().value(1);
    // The right pane becomes 250 and the left takes the rest, so the total width is unchanged.
    splitter->setSizes({whole - 250, 250});
    const QList<int> panes = splitter->sizes();
    // setSizes may adjust the sizes it is given; this confirms 250 was kept, so the comparison
    // after the restart means something.
    ASSERT_EQ(panes.value(1), 250);

    // After the restart, both the splitter and every dragged grid must match what was captured
    // before it.
    restartWindow();
    showFillControl();
    EXPECT_EQ(find<QSplitter>(QStringLiteral("ReportControlSplitter"))->sizes(), panes);
    for (const Drag& d : drags) {
        EXPECT_EQ(widths(d.grid)[d.column], d.width) << d.grid << " column " << d.column;
        EXPECT_EQ(widths(d.grid), before[QString::fromLatin1(d.grid)]) << d.grid;
    }
    // A grid nobody touched goes on sharing the window's width.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("layout/ScalesGrid/columns")));
}

TEST_F(LayoutMemoryWindow, ARememberedStateThatDoesNotFitLeavesTheGridsOwnWidths)
{
    startWindow();
    // The widths the grid takes when nothing is stored, which every rejected case must give back.
    const QList<int> defaults = widths("GoodsGrid");
    const int columns = static_cast<int>(defaults.size());
    ASSERT_GT(columns, 2);
    // One entry per column joined by commas, e.g. four columns and "90" give "90,90,90,90".
    const auto repeated = [columns](const QString& width) {
        return QStringList(columns, width).join(QLatin1Char(','));
    };
    struct StoredCase {
        const char* name;
        QVariant stored;
    };
    // Every value here must be refused as a whole, leaving every column at its default.
    const QList<StoredCase> cases = {
        {"garbage bytes", QByteArray("\xff\x00\x13garbage", 10)},
        {"a header's state of another program", QByteArray(40, '\x01')},
        {"another column count", QStringLiteral("100,100")},
        {"one column more", repeated(QStringLiteral("90")) + QStringLiteral(",90")},
        {"not a number", repeated(QStringLiteral("wide"))},
        {"an absurd width", repeated(QStringLiteral("99999999"))},
        {"a negative width", repeated(QStringLiteral("-5"))},
    };
    for (const StoredCase& c : cases) {
        // The window is closed and destroyed before the setting is written, so the next start
        // reads the stored value afresh.
        m_window->close();
        m_window.reset();
        QSettings().setValue(QStringLiteral("layout/GoodsGrid/columns"), c.stored);
        startWindow();
        // Lets queued events run before the widths are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(widths("GoodsGrid"), defaults) << c.name;
    }

    // Columns dragged to nothing come back narrow but within reach.
    m_window->close();
    m_window.reset();
    // All zeros fits the column count, so it is taken, yet each column must stay visible and at
    // least 20 wide.
    QSettings().setValue(QStringLiteral("layout/GoodsGrid/columns"), repeated(QStringLiteral("0")));
    startWindow();
    QCoreApplication::processEvents();
    for (int column = 0; column < columns; ++column) {
        EXPECT_FALSE(find<GridView>(QStringLiteral("GoodsGrid"))->isColumnHidden(column));
        EXPECT_GE(widths("GoodsGrid")[column], 20) << column;
    }
}

TEST_F(LayoutMemoryWindow, WidthsStayWhenTheReportIsBuiltAgainAndTheWindowResized)
{
    TMainForm& window = startWindow();
    buildOperatorReport();
    drag("ReportOperatorGrid", 1, 290);
    drag("ReportOperatorGrid", 2, 140);
    const QList<int> dragged = widths("ReportOperatorGrid");

    // A second click builds the report again; the resize then shrinks the window by 150 by 50.
    find<QToolButton>(QStringLiteral("ReportGotoOperatorsButton"))->click();
    window.resize(window.width() - 150, window.height() - 50);
    QCoreApplication::processEvents();
    EXPECT_EQ(widths("ReportOperatorGrid"), dragged);
    // Column 7 stays hidden through the rebuild; widths() lists it too, so the earlier comparison
    // covers it.
    EXPECT_TRUE(find<GridView>(QStringLiteral("ReportOperatorGrid"))->isColumnHidden(7));
}

// Any named splitter under the window: its panes come back as the user left them; a state
// that does not fit the splitter leaves its panes alone.
TEST(LayoutMemory, SplitterPanesComeBackAndAStateThatDoesNotFitIsPassedOver)
{
    const TempDataHome home;
    // Builds a fresh root with one splitter named as the window's, of the given orientation and
    // pane count, restores the remembered layout before showing it, and returns the owner.
    const auto window = [](Qt::Orientation orientation, int panes) {
        auto root = std::make_unique<QWidget>();
        auto* splitter = new QSplitter(orientation, root.get());
        splitter->setObjectName(QStringLiteral("ReportControlSplitter"));
        for (int pane = 0; pane < panes; ++pane) {
            splitter->addWidget(new QWidget(splitter));
        }
        splitter->setGeometry(0, 0, 900, 600);
        LayoutMemory::restore(*root);
        root->show();
        QCoreApplication::processEvents();
        return root;
    };
    const auto sizes = [](const QWidget& root) { return root.findChild<QSplitter*>()->sizes(); };

    auto left = window(Qt::Horizontal, 2);
    const QList<int> untouched = sizes(*left);
    // Any sizes different from the untouched ones will do; the assert below checks that they did
    // change.
    left->findChild<QSplitter*>()->setSizes({600, 294});
    const QList<int> moved = sizes(*left);
    ASSERT_NE(moved, untouched);
    // After the save, a fresh window of the same shape comes up with the moved panes.
    LayoutMemory::save(*left);
    EXPECT_EQ(sizes(*window(Qt::Horizontal, 2)), moved);

    // threePanes and upright give real saved states of a splitter of another shape, not just bad
    // bytes.
    QSplitter threePanes;
    for (int pane = 0; pane < 3; ++pane) {
        threePanes.addWidget(new QWidget(&threePanes));
    }
    QSplitter upright(Qt::Vertical);
    upright.addWidget(new QWidget(&upright));
    upright.addWidget(new QWidget(&upright));
    struct StoredCase {
        const char* name;
        QByteArray stored;
    };
    const QList<StoredCase> cases = {
        {"garbage bytes", QByteArray("\x00\x00\x00\xffgarbage", 11)},
        {"three panes", threePanes.saveState()},
        {"the other orientation", upright.saveState()},
    };
    for (const StoredCase& c : cases) {
        // The state is stored under layout/<splitter name>/splitter, which is the key restore
        // reads.
        QSettings().setValue(QStringLiteral("layout/ReportControlSplitter/splitter"), c.stored);
        const auto restored = window(Qt::Horizontal, 2);
        // The restored splitter keeps its own panes and its horizontal orientation whatever the
        // stored state held.
        EXPECT_EQ(sizes(*restored), untouched) << c.name;
        EXPECT_EQ(restored->findChild<QSplitter*>()->orientation(), Qt::Horizontal) << c.name;
    }
}

} // namespace
