#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

// Types text key by key, as a user does; characters outside ASCII go as key events that
// carry only their text (QTest::keyClicks knows ASCII keys only).
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar character : text) {
        if (character.unicode() < 128) {
            QTest::keyClick(widget, character.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(character), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(character), Qt::NoModifier);
        }
    }
}
