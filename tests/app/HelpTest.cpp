#include "MainFormFixture.h"
#include "app/HelpCommand.h"
#include "app/HelpViewer.h"
#include "app/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// The manual as the build assembles it beside the program: bin/help and bin/Help.chm.
QString helpFolder()
{
    return QStringLiteral(KVARNEL_BIN_DIR "/help");
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The files Help.hhp puts into Help.chm: the lines of its [FILES] section.
QSet<QString> chmFiles()
{
    const QString project =
        readText(QStringLiteral(KVARNEL_TEST_DATA_DIR "/../../resources/help/Help.hhp"));
    const QStringList sections = project.split(QStringLiteral("[FILES]"));
    QSet<QString> files;
    for (const QString& line : sections.value(1).split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty() && !line.trimmed().startsWith(QLatin1Char('['))) {
            files.insert(line.trimmed());
        }
    }
    return files;
}

// More than one colour: a picture the build took of the window, not an empty canvas.
bool hasContent(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

// Every page's links and pictures lead to files of the manual, every picture is a real
// screenshot, and Help.chm is compiled from all of them.
TEST(HelpPagesTest, LinksAndPicturesOfEveryPageResolve)
{
    const QDir folder(helpFolder());
    const QStringList pages = folder.entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_TRUE(pages.contains(QStringLiteral("index.html"))) << helpFolder().toStdString();
    EXPECT_GE(pages.size(), 10);
    const QSet<QString> inChm = chmFiles();
    static const QRegularExpression reference(QStringLiteral("\\b(href|src)=\"([^\"]*)\""));
    QSet<QString> linkedPages;
    for (const QString& page : pages) {
        EXPECT_TRUE(inChm.contains(page)) << page.toStdString() << " is missing from Help.hhp";
        const QString text = readText(folder.filePath(page));
        EXPECT_TRUE(text.contains(QStringLiteral("<title>"))) << page.toStdString();
        for (auto it = reference.globalMatch(text); it.hasNext();) {
            const QString target = it.next().captured(2).section(QLatin1Char('#'), 0, 0);
            if (target.isEmpty() || target.contains(QLatin1Char(':'))) {
                continue; // a place on the same page, or outside the manual
            }
            const QString where = page + QStringLiteral(" → ") + target;
            ASSERT_TRUE(QFileInfo::exists(folder.filePath(target))) << where.toStdString();
            EXPECT_TRUE(inChm.contains(target)) << where.toStdString() << " not in Help.hhp";
            if (target.endsWith(QStringLiteral(".html"))) {
                linkedPages.insert(target);
            }
            if (target.endsWith(QStringLiteral(".png"))) {
                const QImage image(folder.filePath(target));
                ASSERT_FALSE(image.isNull()) << where.toStdString();
                EXPECT_GE(image.width(), 1008) << where.toStdString();
                EXPECT_TRUE(hasContent(image)) << where.toStdString() << " is blank";
            }
        }
    }
    // No page is out of reach from the others.
    for (const QString& page : pages) {
        EXPECT_TRUE(page == QStringLiteral("index.html") || linkedPages.contains(page))
            << page.toStdString();
    }
}

// The help button with the real window, where the desktop has no viewer for CHM files.
class HelpTest : public MainFormFixture {
protected:
    void SetUp() override
    {
        HelpCommand::setProgramFolder(QStringLiteral(KVARNEL_BIN_DIR));
        HelpCommand::setIgnoreChmHandler(true);
    }

    void TearDown() override
    {
        HelpCommand::setProgramFolder(QString());
        HelpCommand::setIgnoreChmHandler(false);
        MainFormFixture::TearDown();
    }

    HelpViewer* clickHelp()
    {
        find<QToolButton>(QStringLiteral("HelpButton"))->click();
        QCoreApplication::processEvents();
        return m_window->findChild<HelpViewer*>(QStringLiteral("HelpViewer"));
    }

    // Clicks the first link of the shown page that leads to `page`, where it is drawn.
    static void clickLink(QTextBrowser* browser, const QString& page)
    {
        for (QTextBlock block = browser->document()->begin(); block.isValid();
             block = block.next()) {
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                const QTextCharFormat format = fragment.fragment().charFormat();
                if (format.isAnchor() && format.anchorHref() == page) {
                    QTextCursor cursor(browser->document());
                    cursor.setPosition(fragment.fragment().position() + 1);
                    browser->setTextCursor(cursor);
                    browser->ensureCursorVisible();
                    const QPoint point = browser->cursorRect(cursor).center();
                    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, point);
                    return;
                }
            }
        }
        ADD_FAILURE() << "no link to " << page.toStdString();
    }
};

TEST_F(HelpTest, HelpButtonOpensTheBuiltInViewerAtTheContents)
{
    startWindow();
    HelpViewer* viewer = clickHelp();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(MessageBox::shown().isEmpty()) << MessageBox::last().text.toStdString();
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->browser()->documentTitle(), QStringLiteral("Кварнель — справка"));
    EXPECT_EQ(viewer->browser()->source(),
              QUrl::fromLocalFile(QDir(helpFolder()).filePath(QStringLiteral("index.html"))));
    // The contents of Help.hhc beside the page, the contents page first.
    ASSERT_GT(viewer->contents()->topLevelItemCount(), 5);
    EXPECT_EQ(viewer->contents()->topLevelItem(0)->text(0), QStringLiteral("Содержание"));

    // A second press brings up the same window rather than another one.
    EXPECT_EQ(clickHelp(), viewer);
    EXPECT_EQ(m_window->findChildren<HelpViewer*>().size(), 1);
}

TEST_F(HelpTest, ViewerFollowsALinkAndComesBack)
{
    startWindow();
    HelpViewer* viewer = clickHelp();
    ASSERT_NE(viewer, nullptr);
    QTextBrowser* browser = viewer->browser();
    auto* back = viewer->findChild<QToolButton*>(QStringLiteral("HelpBackButton"));
    EXPECT_FALSE(back->isEnabled());

    clickLink(browser, QStringLiteral("scales.html"));
    EXPECT_EQ(QFileInfo(browser->source().toLocalFile()).fileName(), QStringLiteral("scales.html"));
    EXPECT_EQ(browser->documentTitle(), QStringLiteral("Вкладка «Весы»"));
    EXPECT_EQ(viewer->contents()->currentItem()->text(0), QStringLiteral("Вкладка «Весы»"));
    // The page's screenshot came with it.
    const QVariant picture = browser->document()->resource(
        QTextDocument::ImageResource,
        browser->source().resolved(QUrl(QStringLiteral("images/scales.png"))));
    EXPECT_FALSE(picture.isNull());

    ASSERT_TRUE(back->isEnabled());
    back->click();
    EXPECT_EQ(browser->documentTitle(), QStringLiteral("Кварнель — справка"));
}

// Whether Help.chm goes to the desktop: an application associated with the CHM type in the
// desktop's lists, and installed, unless the user removed the association.
TEST(HelpCommandTest, ChmHandlerComesFromTheDesktopsAssociations)
{
    QTemporaryDir root;
    const QByteArray names[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME",
                                "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP"};
    QList<QByteArray> previous;
    for (const QByteArray& name : names) {
        previous << qgetenv(name.constData());
    }
    const auto path = [&](const char* relative) {
        return root.filePath(QString::fromLatin1(relative));
    };
    qputenv("XDG_DATA_HOME", QFile::encodeName(path("home-data")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(path("system-data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("home-config")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(path("system-config")));
    qunsetenv("XDG_CURRENT_DESKTOP");
    const auto write = [&](const char* relative, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };

    EXPECT_EQ(HelpCommand::chmHandler(), QString());
    // Listed in the cache but not installed: nothing opens the file.
    write("system-data/applications/mimeinfo.cache",
          "[MIME Cache]\napplication/vnd.ms-htmlhelp=chmview.desktop;\n");
    EXPECT_EQ(HelpCommand::chmHandler(), QString());
    write("system-data/applications/chmview.desktop", "[Desktop Entry]\nName=CHM\n");
    EXPECT_EQ(HelpCommand::chmHandler(), QStringLiteral("chmview.desktop"));
    write("home-config/mimeapps.list",
          "[Removed Associations]\napplication/vnd.ms-htmlhelp=chmview.desktop;\n");
    EXPECT_EQ(HelpCommand::chmHandler(), QString());

    for (int index = 0; index < 5; ++index) {
        if (previous[index].isNull()) {
            qunsetenv(names[index].constData());
        } else {
            qputenv(names[index].constData(), previous[index]);
        }
    }
}

} // namespace
