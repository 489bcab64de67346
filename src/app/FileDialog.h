#pragma once

#include <QString>

class QWidget;

// The save and open dialogs of the program; tests choose the file with setNextFileName.
class FileDialog {
public:
    struct SaveRequest {
        QString title;
        QString proposedName;     // no folder, no extension
        QString defaultSuffix;    // added to a name given without one
        QString fileTypeEntry;    // the single entry of the file-type list
        QString folder;           // where the dialog starts
    };

    // Returns the full path chosen, or an empty text when the user cancelled.
    static QString getSaveFileName(QWidget* parent, const SaveRequest& request);

    // Test mode: no dialog is shown; the next scripted name is returned (empty: cancel).
    static void setTestMode(bool on);
    static void setNextFileName(const QString& path);
    static SaveRequest lastRequest();
    static void reset();
};
