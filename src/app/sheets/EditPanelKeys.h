#pragma once

#include <QObject>

class QAbstractButton;
class QWidget;

// The keys of an open edit panel: Enter saves and Esc cancels from any of its fields, as its
// buttons do (Enter on a focused button presses that button). Esc is claimed before the
// window's own Esc, which stops a running job, can take it.
class EditPanelKeys : public QObject {
public:
    EditPanelKeys(QAbstractButton* save, QAbstractButton* cancel, QObject* parent);

    void watch(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The button the key presses in `watched`; none for other keys.
    QAbstractButton* buttonFor(QObject* watched, int key) const;

    QAbstractButton* m_save;
    QAbstractButton* m_cancel;
};
