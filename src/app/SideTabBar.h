#pragma once

#include <QTabBar>

// The tab strip down the left edge of the main window: 73 pixels across, each tab showing
// its 50 x 50 picture above its caption, the current tab's caption in bold.
class SideTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit SideTabBar(QWidget* parent = nullptr);

protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;
};

#include <QTabWidget>

// A page control whose tab strip is a SideTabBar down the left edge.
class SidePageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit SidePageControl(QWidget* parent = nullptr) : QTabWidget(parent)
    {
        setTabBar(new SideTabBar(this));
        setTabPosition(QTabWidget::West);
    }
};
