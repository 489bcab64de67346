/*
 * Lays out a report page. A bar holds the label and the chooser, and the label's buddy is the
 * chooser, so its mnemonic focuses it. Under the bar, content takes the stretch and `below`
 * follows when given. The box fills the page with no margins. Both page and box receive new
 * layouts here, so neither may have one already.
 */
#include "app/sheets/ChooserBox.h"

#include <QBoxLayout>
#include <QLabel>

void LayOutChooserBox(QWidget* page, QWidget* box, const QString& label, QWidget* chooser,
                      QWidget* content, QWidget* below)
{
    auto* bar = new QWidget(box);
    auto* caption = new QLabel(label, bar);
    caption->setBuddy(chooser);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addWidget(caption);
    barLayout->addWidget(chooser);
    barLayout->addStretch();

    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(4, 4, 4, 4);
    boxLayout->setSpacing(2);
    boxLayout->addWidget(bar);
    boxLayout->addWidget(content, 1);
    if (below != nullptr) {
        boxLayout->addWidget(below);
    }
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
}
