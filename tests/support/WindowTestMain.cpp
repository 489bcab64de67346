// Entry point of every test program that opens windows: one application object, offscreen,
// Russian locale, message boxes and file dialogs scripted.
#include "app/Application.h"
#include "app/FileDialog.h"
#include "app/MessageBox.h"

#include <QDir>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // No test touches the user's own settings, not even through the programs it starts.
    const QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    Application application(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome.path());
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    MessageBox::setTestMode(true);
    FileDialog::setTestMode(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
