#include "app/HelpCommand.h"

#include "app/HelpViewer.h"
#include "app/MessageBox.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

namespace HelpCommand {

namespace {

QString programFolderOverride;
bool ignoreChmHandler = false;

const QString kChmName = QStringLiteral("Help.chm");
const QString kContentsPage = QStringLiteral("index.html");

// One association file: its groups, each a map from MIME type to desktop entries.
using Associations = QHash<QString, QHash<QString, QStringList>>;

// The freedesktop.org key files (mimeapps.list, mimeinfo.cache) are read by hand: a MIME type
// holds a slash, which QSettings would take for a group separator.
Associations readAssociations(const QString& path)
{
    Associations groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return groups;
    }
    QTextStream in(&file);
    QString group;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0) {
            groups[group][line.left(equals).trimmed()] =
                line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        }
    }
    return groups;
}

// The association files in falling precedence: the desktop's own lists before the general
// ones, the user's before the system's, configuration before data.
QStringList associationFiles()
{
    QStringList desktops;
    for (const QString& desktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        desktops << desktop.toLower() + QStringLiteral("-mimeapps.list");
    }
    QStringList files;
    const QStringList folders =
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation) +
        QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& folder : folders) {
        for (const QString& name : desktops + QStringList{QStringLiteral("mimeapps.list")}) {
            files << QDir(folder).filePath(name);
        }
    }
    return files;
}

bool desktopEntryExists(const QString& entry)
{
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        if (QFileInfo::exists(QDir(folder).filePath(entry))) {
            return true;
        }
    }
    return false;
}

QString firstExisting(const QStringList& candidates)
{
    for (const QString& path : candidates) {
        if (QFileInfo::exists(path)) {
            return path;
        }
    }
    return QString();
}

} // namespace

QString programFolder()
{
    return programFolderOverride.isEmpty() ? QCoreApplication::applicationDirPath()
                                           : programFolderOverride;
}

void setProgramFolder(const QString& folder)
{
    programFolderOverride = folder;
}

QStringList helpFolders()
{
    const QDir program(programFolder());
    return {program.filePath(QStringLiteral("help")),
            QDir::cleanPath(program.filePath(QStringLiteral("../share/kvarnel/help")))};
}

QString helpFilePath()
{
    const QStringList folders = helpFolders();
    // In the build tree the file lies beside the program, as it always has.
    const QString besideProgram = QDir(programFolder()).filePath(kChmName);
    const QString found = firstExisting({besideProgram, QDir(folders.last()).filePath(kChmName)});
    return found.isEmpty() ? besideProgram : found;
}

QString pagesFolder()
{
    for (const QString& folder : helpFolders()) {
        if (QFileInfo::exists(QDir(folder).filePath(kContentsPage))) {
            return folder;
        }
    }
    return QString();
}

QString chmHandler()
{
    // The file is always a CHM: its type names are fixed, so the answer does not hang on the
    // MIME database being installed or found through the same data folders as the entries.
    const QStringList names = {QStringLiteral("application/vnd.ms-htmlhelp"),
                               QStringLiteral("application/x-chm")};
    const auto entriesFor = [&](const QHash<QString, QStringList>& group) {
        QStringList entries;
        for (const QString& name : names) {
            entries += group.value(name);
        }
        return entries;
    };

    QStringList defaults;
    QStringList candidates;
    QSet<QString> removed;
    for (const QString& file : associationFiles()) {
        const Associations groups = readAssociations(file);
        defaults += entriesFor(groups.value(QStringLiteral("Default Applications")));
        // A removal holds for this file and every file below it.
        for (const QString& entry :
             entriesFor(groups.value(QStringLiteral("Removed Associations")))) {
            removed.insert(entry);
        }
        for (const QString& entry :
             entriesFor(groups.value(QStringLiteral("Added Associations")))) {
            if (!removed.contains(entry)) {
                candidates << entry;
            }
        }
    }
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const Associations cache =
            readAssociations(QDir(folder).filePath(QStringLiteral("mimeinfo.cache")));
        for (const QString& entry : entriesFor(cache.value(QStringLiteral("MIME Cache")))) {
            if (!removed.contains(entry)) {
                candidates << entry;
            }
        }
    }
    for (const QString& entry : defaults + candidates) {
        if (desktopEntryExists(entry)) {
            return entry;
        }
    }
    return QString();
}

void setIgnoreChmHandler(bool ignore)
{
    ignoreChmHandler = ignore;
}

void open(QWidget* parent, const QString& page)
{
    const QString chm = helpFilePath();
    const QString pages = pagesFolder();
    const bool chmExists = QFileInfo::exists(chm);
    const QString caption = QStringLiteral("Справка");
    // A desktop launcher reports success once it has started, whether or not anything can
    // open the file; so the file goes to the desktop only when an application is associated
    // with its type, or when there is nothing else to show.
    const bool handled = !ignoreChmHandler && !chmHandler().isEmpty();
    if (chmExists && (handled || pages.isEmpty()) &&
        QDesktopServices::openUrl(QUrl::fromLocalFile(chm))) {
        return;
    }
    if (!pages.isEmpty()) {
        HelpViewer* viewer = HelpViewer::showContents(parent, pages);
        if (!page.isEmpty() && QFileInfo::exists(QDir(pages).filePath(page))) {
            viewer->showPage(page);
        }
        return;
    }
    if (!chmExists) {
        MessageBox::critical(
            parent, caption,
            QStringLiteral("Файл справки не найден:\r\n%1").arg(QDir::toNativeSeparators(chm)));
        return;
    }
    MessageBox::critical(parent, caption,
                         QStringLiteral("Не удалось открыть файл справки:\r\n%1\r\n\r\n"
                                        "Установите программу для просмотра файлов CHM "
                                        "(например, xchm).")
                             .arg(QDir::toNativeSeparators(chm)));
}

} // namespace HelpCommand
