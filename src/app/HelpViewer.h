#pragma once

#include <QWidget>

class QTextBrowser;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;

// The program's own window for the manual, for desktops without a viewer of CHM files: the
// same HTML pages that Help.chm is compiled from, with the contents of Help.hhc beside them
// and back, forward and contents buttons. One per main window; it keeps its history while
// the program runs.
class HelpViewer : public QWidget {
    Q_OBJECT
public:
    // `folder` holds index.html (the contents page), the other pages and Help.hhc.
    explicit HelpViewer(const QString& folder, QWidget* parent = nullptr);

    // Brings up the viewer of `parent`'s window, made on first use, at the contents page.
    static HelpViewer* showContents(QWidget* parent, const QString& folder);

    QString folder() const { return m_folder; }
    QTextBrowser* browser() const { return m_browser; }
    QTreeWidget* contents() const { return m_contents; }

    // A page of the folder by file name ("scales.html", "reports.html#save").
    void showPage(const QString& fileName);

private:
    void fillContents();
    void pageChanged(const QUrl& source);
    QTreeWidgetItem* itemOf(const QString& fileName) const;

    QString m_folder;
    QTextBrowser* m_browser;
    QTreeWidget* m_contents;
    QToolButton* m_backButton;
    QToolButton* m_forwardButton;
    QToolButton* m_homeButton;
};
