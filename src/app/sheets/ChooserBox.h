#pragma once

class QString;
class QWidget;

// The frame of a report page: the chooser with its label on top, under it `content` taking
// the room that is left and `below` (when given), the frame filling the page.
void LayOutChooserBox(QWidget* page, QWidget* box, const QString& label, QWidget* chooser,
                      QWidget* content, QWidget* below = nullptr);
