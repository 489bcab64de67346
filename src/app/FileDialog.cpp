/*
 * Shows a save dialog built from a SaveRequest, or in test mode returns the name scripted with
 * setNextFileName instead. Every call first records its request, so lastRequest reports what the
 * last caller asked for. reset clears both the scripted name and that record.
 */
#include "app/FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include <utility>

namespace {
bool testMode = false;
QString nextFileName;
FileDialog::SaveRequest lastSaveRequest;

// Adds the suffix only when the path has none: "out" with "json" gives "out.json", "out.txt" stays
// as it is, and an empty path (a scripted cancel) stays empty.
QString withSuffix(const QString& path, const QString& suffix)
{
    if (path.isEmpty() || suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty()) {
        return path;
    }
    return path + QLatin1Char('.') + suffix;
}
} // namespace

QString FileDialog::getSaveFileName(QWidget* parent, const SaveRequest& request)
{
    lastSaveRequest = request;
    if (testMode) {
        // std::exchange hands out the scripted name and empties it, so a second call without a new
        // setNextFileName returns empty, as a cancel would.
        return withSuffix(std::exchange(nextFileName, QString()), request.defaultSuffix);
    }
    QFileDialog dialog(parent, request.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(request.defaultSuffix);
    // The one name filter matches every file.
    dialog.setNameFilter(request.fileTypeEntry + QStringLiteral(" (*)"));
    dialog.setDirectory(request.folder);
    dialog.selectFile(request.proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().constFirst();
}

void FileDialog::setTestMode(bool on) { testMode = on; }

void FileDialog::setNextFileName(const QString& path) { nextFileName = path; }

FileDialog::SaveRequest FileDialog::lastRequest() { return lastSaveRequest; }

void FileDialog::reset()
{
    nextFileName.clear();
    lastSaveRequest = SaveRequest();
}
