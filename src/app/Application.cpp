#include "app/Application.h"

#include "app/MessageBox.h"

#include <QLibraryInfo>
#include <QTranslator>

#include <exception>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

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
