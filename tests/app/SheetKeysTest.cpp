#include "MainFormFixture.h"
#include "ScalesSimulator.h"
#include "app/HelpCommand.h"
#include "app/HelpViewer.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

namespace {

// The window's own keys, pressed on the real window over one unit (a loopback simulator) and
// one goods item; the manual is the one the build assembles, shown in the built-in viewer.
class SheetKeysTest : public MainFormFixture {
protected:
    void SetUp() override
    {
        HelpCommand::setProgramFolder(QStringLiteral(KVARNEL_BIN_DIR));
        HelpCommand::setIgnoreChmHandler(true);
        seedSql({QStringLiteral("INSERT INTO scales (connection, name) VALUES ('%1', 'Весы 1')")
                     .arg(m_unit.connection()),
                 QStringLiteral("INSERT INTO packTable (isDefault, code, name, nameLowerCase, "
                                "minGr, maxGr, tareGr) VALUES (0, '1', 'Соль', 'соль', '0', "
                                "'0', '0')")});
        startWindow();
        m_window->activateWindow();
        pages = find<QTabWidget>(QStringLiteral("PageControl"));
    }

    void TearDown() override
    {
        HelpCommand::setProgramFolder(QString());
        HelpCommand::setIgnoreChmHandler(false);
        MainFormFixture::TearDown();
    }

    void press(QKeyCombination key)
    {
        QTest::keyClick(m_window.get(), key.key(), key.keyboardModifiers());
        QCoreApplication::processEvents();
    }

    ScalesSimulator m_unit{{"--code", "5"}};
    QTabWidget* pages = nullptr;
};

// F1 opens the manual at the page of the sheet shown.
TEST_F(SheetKeysTest, F1OpensTheShownSheetsPage)
{
    const struct {
        int sheet;
        const char* page;
    } cases[] = {{0, "scales.html"}, {1, "reports.html"}, {2, "goods.html"}, {3, "operators.html"}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.page);
        pages->setCurrentIndex(item.sheet);
        QCoreApplication::processEvents();
        // The keys are the window's: it is the active one again once the viewer is closed.
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        press(Qt::Key_F1);
        auto* viewer = m_window->findChild<HelpViewer*>(QStringLiteral("HelpViewer"));
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(QFileInfo(viewer->browser()->source().toLocalFile()).fileName(),
                  QString::fromLatin1(item.page));
        viewer->close();
    }
}

// F5 on "Весы" asks every unit for its status again, as "Обновить" does.
TEST_F(SheetKeysTest, F5RefreshesTheUnitsStatus)
{
    pages->setCurrentIndex(0);
    QCoreApplication::processEvents();
    const qsizetype before = m_unit.requests().size();
    press(Qt::Key_F5);
    const QList<QJsonObject> requests = m_unit.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.last()[QStringLiteral("path")].toString(),
              QStringLiteral("/get_deviceStatus"));
}

// Ctrl+F puts the cursor into the goods search field.
TEST_F(SheetKeysTest, CtrlFGoesToTheSearchField)
{
    pages->setCurrentIndex(2);
    QCoreApplication::processEvents();
    auto* search = find<QLineEdit>(QStringLiteral("SearchGoodsEdit"));
    ASSERT_FALSE(search->hasFocus());
    press(Qt::CTRL | Qt::Key_F);
    EXPECT_TRUE(search->hasFocus());
}

} // namespace
