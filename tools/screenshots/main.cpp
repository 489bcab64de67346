// Takes the screenshots of the manual: kvarnel-screenshots OUTPUT_FOLDER [SCALES_SIM]
#include "ScreenshotRun.h"
#include "app/Application.h"

#include <QLocale>

#include <cstdio>

int main(int argc, char** argv)
{
    // Offscreen unless told otherwise: the build has no screen to draw on.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    Application application(argc, argv);
    application.loadTranslations();
    // The pictures show the Russian texts, dates and numbers whatever the build's locale.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2 || arguments.size() > 3) {
        std::fprintf(stderr, "usage: kvarnel-screenshots OUTPUT_FOLDER [SCALES_SIM]\n");
        return 2;
    }
    const QString simulator =
        arguments.size() == 3 ? arguments[2] : QStringLiteral(KVARNEL_SCALES_SIM);
    ScreenshotRun run(arguments[1], simulator);
    return run.exec() ? 0 : 1;
}
