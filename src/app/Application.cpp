#include "app/Application.h"

#include "app/MessageBox.h"

#include <QLibraryInfo>
#include <QTranslator>

#include <exception>

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // The user's settings (the window's place) live under these names.
    setOrganizationName(QStringLiteral("Tovlin"));
    setApplicationName(QStringLiteral("Kvarnel"));
    setWindowIcon(programIcon());
    // Lets the desktop match the windows with the installed desktop entry and its icon.
    setDesktopFileName(QStringLiteral("kvarnel"));
}

// Outside any namespace, as Q_INIT_RESOURCE asks; naming the resource also pulls it out of
// the library archive into the program.
static void initIconResource()
{
    Q_INIT_RESOURCE(kvarnel_icon);
}

QIcon Application::programIcon()
{
    static const bool registered = (initIconResource(), true);
    Q_UNUSED(registered);
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/%1/kvarnel.png").arg(size), QSize(size, size));
    }
    return icon;
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        MessageBox::critical(activeWindow(), QStringLiteral("Ошибка"),
                             QString::fromLocal8Bit(error.what()));
    } catch (...) {
        MessageBox::critical(activeWindow(), QStringLiteral("Ошибка"),
                             QStringLiteral("Непредвиденная ошибка."));
    }
    return false;
}

void Application::loadTranslations()
{
    auto* translator = new QTranslator(this);
    if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installTranslator(translator);
    }
}
