/*
 * Cycles a fixed list of frames in a 100 x 100 label laid over another widget: startOver places
 * and restarts it, a 50 ms timer steps nextFrame, and stopAndHide halts the timer and hides the
 * label.
 */
#include "app/BusyAnimation.h"

#include "app/Images.h"

BusyAnimation::BusyAnimation(QWidget* parent) : QLabel(parent), m_frames(Images::spinFrames())
{
    setObjectName(QStringLiteral("Animation"));
    setFixedSize(100, 100);
    setAttribute(Qt::WA_TranslucentBackground);
    // Clicks pass through to the widget underneath while the animation shows.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setPixmap(m_frames.constFirst());
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, &BusyAnimation::nextFrame);
    hide();
}

void BusyAnimation::startOver(QWidget* widget)
{
    // Centred over the widget, divisions rounded toward zero.
    const QPoint topLeft = widget->mapTo(parentWidget(), QPoint(0, 0));
    move(topLeft.x() + (widget->width() - width()) / 2,
         topLeft.y() + (widget->height() - height()) / 2);
    m_frame = 0;
    setPixmap(m_frames.constFirst());
    raise();
    show();
    m_timer.start();
}

void BusyAnimation::stopAndHide()
{
    m_timer.stop();
    hide();
}

void BusyAnimation::nextFrame()
{
    // Wraps to frame 0 after the last; like constFirst above, it needs at least one frame.
    m_frame = (m_frame + 1) % m_frames.size();
    setPixmap(m_frames.at(m_frame));
}
