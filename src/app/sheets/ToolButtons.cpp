/*
 * Creates a flat tool button with a 25 by 25 icon beside its caption, a tooltip and an object
 * name, optionally in bold.
 */
#include "app/sheets/ToolButtons.h"

#include <QToolButton>

QToolButton* makeToolButton(QWidget* parent, const QString& name, const QString& caption,
                            const QString& hint, Images::Small picture, bool bold)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(hint);
    button->setIcon(QIcon(Images::small(picture)));
    button->setIconSize(QSize(25, 25));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    // Bold is set on a copy of the button's own font, so the other font settings are kept.
    if (bold) {
        QFont font = button->font();
        font.setBold(true);
        button->setFont(font);
    }
    return button;
}
