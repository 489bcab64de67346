/*
 * A window that shows the manual's HTML pages in a text browser, with a contents tree read from
 * Help.hhc beside it. The constructor builds the button bar, tree and browser, fills the tree and
 * then opens index.html. showContents reuses the viewer that is a direct child of the caller's
 * window, and makes a new one when there is none or its folder differs. showPage turns a file name
 * with an optional fragment into a local URL. The browser's sourceChanged then calls pageChanged,
 * which sets the window title and selects the matching tree entry.
 */
#include "app/HelpViewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QKeySequence>
#include <QRegularExpression>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kContentsPage = QStringLiteral("index.html");
const QString kContentsFile = QStringLiteral("Help.hhc");
// Each tree item keeps its Local page, fragment included, under this role.
constexpr int kPageRole = Qt::UserRole;
// The width the pages give their screenshots.
constexpr int kPictureWidth = 800;

// Shows the pages as they look in Help.chm: the style sheet the pages link to, which the
// text engine does not load by itself, and screenshots scaled down smoothly beforehand
// rather than pixel by pixel as it would draw them.
class HelpBrowser : public QTextBrowser {
public:
    explicit HelpBrowser(const QString& folder, QWidget* parent) : QTextBrowser(parent)
    {
        QFile style(QDir(folder).filePath(QStringLiteral("style.css")));
        if (style.open(QIODevice::ReadOnly)) {
            document()->setDefaultStyleSheet(QString::fromUtf8(style.readAll()));
        }
    }

    // Only images are changed. A resource that is not already an image has its bytes decoded.
    // Pictures up to 800 pixels wide are returned as loaded; wider ones are scaled to 800 with
    // their proportions kept, so 1600×1000 becomes 800×500.
    QVariant loadResource(int type, const QUrl& name) override
    {
        const QVariant resource = QTextBrowser::loadResource(type, name);
        if (type != QTextDocument::ImageResource) {
            return resource;
        }
        QImage image = resource.value<QImage>();
        if (image.isNull()) {
            image.loadFromData(resource.toByteArray());
        }
        if (image.width() <= kPictureWidth) {
            return resource;
        }
        return image.scaledToWidth(kPictureWidth, Qt::SmoothTransformation);
    }
};

// The shortcut clicks the button. The tooltip spells its keys out by hand, so it must change along
// with `keys`.
QToolButton* makeButton(QWidget* parent, const QString& name, const QString& text,
                        QStyle::StandardPixmap icon, const QKeySequence& keys, const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setShortcut(keys);
    button->setToolTip(tip);
    return button;
}

// The page a source names, without its fragment: "reports.html#save" → "reports.html".
QString pageName(const QUrl& source)
{
    // toLocalFile takes only the URL's path, which drops the fragment, and fileName then drops the
    // folder.
    return QFileInfo(source.toLocalFile()).fileName();
}

} // namespace

// Qt::Window keeps the viewer a window of its own even with a parent, while the parent still
// deletes it.
HelpViewer::HelpViewer(const QString& folder, QWidget* parent)
    : QWidget(parent, Qt::Window), m_folder(folder), m_browser(new HelpBrowser(folder, this)),
      m_contents(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Кварнель — справка"));
    resize(1120, 760);

    m_backButton = makeButton(this, QStringLiteral("HelpBackButton"), QStringLiteral("Назад"),
                              QStyle::SP_ArrowBack, QKeySequence::Back,
                              QStringLiteral("Предыдущая страница (Alt+Влево)"));
    m_forwardButton =
        makeButton(this, QStringLiteral("HelpForwardButton"), QStringLiteral("Вперёд"),
                   QStyle::SP_ArrowForward, QKeySequence::Forward,
                   QStringLiteral("Следующая страница (Alt+Вправо)"));
    m_homeButton = makeButton(this, QStringLiteral("HelpHomeButton"), QStringLiteral("Содержание"),
                              QStyle::SP_DirHomeIcon, QKeySequence(Qt::ALT | Qt::Key_Home),
                              QStringLiteral("Страница содержания (Alt+Home)"));
    // Both history buttons start disabled; backwardAvailable and forwardAvailable switch them on
    // once there is history.
    m_backButton->setEnabled(false);
    m_forwardButton->setEnabled(false);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 0);
    bar->addWidget(m_backButton);
    bar->addWidget(m_forwardButton);
    bar->addWidget(m_homeButton);
    bar->addStretch();

    m_contents->setObjectName(QStringLiteral("HelpContentsTree"));
    m_contents->setHeaderHidden(true);
    m_contents->setColumnCount(1);
    m_contents->setAccessibleName(QStringLiteral("Содержание"));
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    m_browser->setAccessibleName(QStringLiteral("Страница справки"));
    // Pages open inside the viewer; a link out of the manual goes to the desktop's browser.
    m_browser->setOpenExternalLinks(true);
    // Relative links and pictures in the pages resolve against the help folder.
    m_browser->setSearchPaths({folder});

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_contents);
    splitter->addWidget(m_browser);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({250, 870});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(bar);
    layout->addWidget(splitter, 1);

    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    connect(m_backButton, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forwardButton, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_homeButton, &QToolButton::clicked, this, [this] { showPage(kContentsPage); });
    connect(m_browser, &QTextBrowser::backwardAvailable, m_backButton, &QWidget::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forwardButton, &QWidget::setEnabled);
    connect(m_browser, &QTextBrowser::sourceChanged, this, &HelpViewer::pageChanged);
    // A click and an activation both call showPage; showPage skips the second, so one entry adds
    // one history step.
    connect(m_contents, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { showPage(item->data(0, kPageRole).toString()); });
    connect(m_contents, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { showPage(item->data(0, kPageRole).toString()); });

    // The tree is filled before the first page opens, so the first pageChanged can already select
    // the contents entry.
    fillContents();
    showPage(kContentsPage);
}

HelpViewer* HelpViewer::showContents(QWidget* parent, const QString& folder)
{
    // The viewer belongs to the caller's top-level window, so every widget of that window finds
    // the same one.
    QWidget* owner = parent ? parent->window() : nullptr;
    HelpViewer* viewer =
        owner ? owner->findChild<HelpViewer*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    // A viewer for another folder is deleted, and its history goes with it.
    if (viewer && viewer->folder() != folder) {
        delete viewer;
        viewer = nullptr;
    }
    if (!viewer) {
        viewer = new HelpViewer(folder, owner);
        // Without an owner nothing else would delete the viewer, so closing it deletes it. With an
        // owner, closing only hides it, and it keeps its history.
        if (!owner) {
            viewer->setAttribute(Qt::WA_DeleteOnClose);
        }
    } else {
        // A viewer that already exists goes back to the contents page, which adds a step to its
        // history.
        viewer->showPage(kContentsPage);
    }
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

void HelpViewer::showPage(const QString& fileName)
{
    if (fileName.isEmpty()) {
        return;
    }
    // For "reports.html#save" the file is reports.html and the fragment is "save". Without '#' the
    // position is -1, and left(-1) gives the whole name.
    const qsizetype hash = fileName.indexOf(QLatin1Char('#'));
    QUrl url = QUrl::fromLocalFile(QDir(m_folder).filePath(fileName.left(hash)));
    if (hash >= 0) {
        url.setFragment(fileName.mid(hash + 1));
    }
    // A click and an activation of the same entry make one step of the history, not two.
    if (url != m_browser->source()) {
        m_browser->setSource(url);
    }
}

void HelpViewer::fillContents()
{
    // Help.hhc is the contents of the compiled help as well: nested lists of sitemap objects,
    // each with a Name and a Local parameter.
    QFile file(QDir(m_folder).filePath(kContentsFile));
    // Without Help.hhc the tree is hidden, and the pages still show.
    if (!file.open(QIODevice::ReadOnly)) {
        m_contents->hide();
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    // Matches opening and closing ul and object tags (group 1 the slash, group 2 the tag) and
    // param tags whose name and value are written in that order in double quotes (groups 3 and 4).
    static const QRegularExpression token(
        QStringLiteral(
            "<(/?)(ul|object)\\b[^>]*>|<param\\s+name=\"([^\"]*)\"\\s+value=\"([^\"]*)\""),
        QRegularExpression::CaseInsensitiveOption);
    // One entry per open list: the item its entries go under, or null for the top level.
    QList<QTreeWidgetItem*> parents;
    QTreeWidgetItem* last = nullptr;
    QString name;
    QString page;
    for (auto match = token.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        const bool closing = !found.captured(1).isEmpty();
        const QString tag = found.captured(2).toLower();
        if (tag == QLatin1String("ul")) {
            if (closing) {
                // A closing list tag without an opening one is ignored.
                if (!parents.isEmpty()) {
                    parents.removeLast();
                }
            } else {
                // The first list holds the top level; a nested one belongs to the last entry.
                parents << (parents.isEmpty() ? nullptr : last);
            }
        } else if (tag == QLatin1String("object")) {
            // An opening object tag resets name and page, so that an entry never takes the values
            // of the one before it.
            if (!closing) {
                name.clear();
                page.clear();
                continue;
            }
            // The item is made at the closing object tag, once its params are read. For
            // <ul><object Name=A/><ul><object Name=B/></ul></ul>, A goes at the top level, the
            // nested list pushes A, and B becomes A's child.
            QTreeWidgetItem* parent = parents.isEmpty() ? nullptr : parents.last();
            last = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_contents);
            last->setText(0, name);
            last->setData(0, kPageRole, page);
        } else if (found.captured(3).compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0) {
            name = found.captured(4);
        } else if (found.captured(3).compare(QLatin1String("Local"), Qt::CaseInsensitive) == 0) {
            page = found.captured(4);
        }
    }
    m_contents->expandAll();
}

// Compares each entry's page without its fragment, and the first entry in tree order wins. When no
// entry matches it returns null, and then setCurrentItem clears the selection.
QTreeWidgetItem* HelpViewer::itemOf(const QString& fileName) const
{
    for (QTreeWidgetItemIterator it(m_contents); *it; ++it) {
        const QString page = (*it)->data(0, kPageRole).toString();
        if (page.section(QLatin1Char('#'), 0, 0) == fileName) {
            return *it;
        }
    }
    return nullptr;
}

void HelpViewer::pageChanged(const QUrl& source)
{
    // The title is the loaded page's own title, when it has one.
    const QString title = m_browser->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Кварнель — справка")
                                   : QStringLiteral("Справка: ") + title);
    // The contents follow the page, whether it came from a link or from the tree.
    const QSignalBlocker blocker(m_contents);
    m_contents->setCurrentItem(itemOf(pageName(source)));
}
