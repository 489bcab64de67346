#pragma once

#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QTimer>

// The 100 x 100 busy animation that the scales operations show over the grid they work on.
class BusyAnimation : public QLabel {
    Q_OBJECT
public:
    explicit BusyAnimation(QWidget* parent);

    // Centres the animation over the widget, shows it and starts it.
    void startOver(QWidget* widget);
    // Stops the animation and hides it.
    void stopAndHide();
    bool isRunning() const { return m_timer.isActive(); }

private:
    void nextFrame();

    QList<QPixmap> m_frames;
    int m_frame = 0;
    QTimer m_timer;
};
