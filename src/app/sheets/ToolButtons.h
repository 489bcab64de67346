#pragma once

#include "app/Images.h"

#include <QString>

class QToolButton;
class QWidget;

// A tool button of a sheet's tool bar: a 25 x 25 picture beside its caption, a hint.
QToolButton* makeToolButton(QWidget* parent, const QString& name, const QString& caption,
                            const QString& hint, Images::Small picture, bool bold);
