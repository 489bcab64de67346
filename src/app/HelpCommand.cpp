#include "app/HelpCommand.h"

#include "app/MessageBox.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace HelpCommand {

QString helpFilePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Help.chm"));
}

void open(QWidget* parent)
{
    const QString path = helpFilePath();
    const QString caption = QStringLiteral("Справка");
    if (!QFileInfo::exists(path)) {
        MessageBox::critical(parent, caption,
                             QStringLiteral("Файл справки не найден:\r\n%1")
                                 .arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        MessageBox::critical(parent, caption,
                             QStringLiteral("Не удалось открыть файл справки:\r\n%1\r\n\r\n"
                                            "Установите программу для просмотра файлов CHM "
                                            "(например, xchm).")
                                 .arg(QDir::toNativeSeparators(path)));
    }
}

} // namespace HelpCommand
