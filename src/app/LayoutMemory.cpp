#include "app/LayoutMemory.h"

#include "app/sheets/GridView.h"

#include <QSettings>
#include <QSplitter>
#include <QStringList>

namespace LayoutMemory {

namespace {

QString key(const QObject& widget, const char* part)
{
    return QStringLiteral("layout/") + widget.objectName() + QLatin1Char('/') +
           QString::fromLatin1(part);
}

// "80,200,64"; an empty list when any part is not a whole number.
QList<int> widthsFromText(const QVariant& stored)
{
    // A list of texts is what the settings' file makes of an unquoted comma list.
    const QString text = stored.typeId() == QMetaType::QStringList
                             ? stored.toStringList().join(QLatin1Char(','))
                             : stored.toString();
    QList<int> widths;
    for (const QString& part : text.split(QLatin1Char(','))) {
        bool number = false;
        widths << part.trimmed().toInt(&number);
        if (!number) {
            return {};
        }
    }
    return widths;
}

QString widthsText(const QList<int>& widths)
{
    QStringList parts;
    for (const int width : widths) {
        parts << QString::number(width);
    }
    return parts.join(QLatin1Char(','));
}

} // namespace

bool restoreSplitter(QSplitter& splitter, const QByteArray& state)
{
    // A stand-in with as many panes tells whether the state fits before the real splitter is
    // touched: Qt takes a state of more or fewer panes, or of the other orientation, as it is.
    QSplitter probe(splitter.orientation());
    for (int pane = 0; pane < splitter.count(); ++pane) {
        probe.addWidget(new QWidget(&probe));
    }
    if (!probe.restoreState(state) || probe.orientation() != splitter.orientation() ||
        probe.saveState() != state) {
        return false;
    }
    return splitter.restoreState(state);
}

void restore(QWidget& window)
{
    const QSettings settings;
    for (QSplitter* splitter : window.findChildren<QSplitter*>()) {
        if (!splitter->objectName().isEmpty()) {
            restoreSplitter(*splitter, settings.value(key(*splitter, "splitter")).toByteArray());
        }
    }
    for (GridView* grid : window.findChildren<GridView*>()) {
        if (!grid->objectName().isEmpty()) {
            grid->restoreColumnWidths(widthsFromText(settings.value(key(*grid, "columns"))));
        }
    }
}

void save(const QWidget& window)
{
    QSettings settings;
    for (const QSplitter* splitter : window.findChildren<QSplitter*>()) {
        if (!splitter->objectName().isEmpty()) {
            settings.setValue(key(*splitter, "splitter"), splitter->saveState());
        }
    }
    for (const GridView* grid : window.findChildren<GridView*>()) {
        if (grid->objectName().isEmpty()) {
            continue;
        }
        const QList<int> widths = grid->userColumnWidths();
        if (widths.isEmpty()) {
            settings.remove(key(*grid, "columns"));
        } else {
            settings.setValue(key(*grid, "columns"), widthsText(widths));
        }
    }
}

} // namespace LayoutMemory
