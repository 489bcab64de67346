#pragma once

#include <QApplication>
#include <QIcon>

// The application object: an error that no handler caught is shown in an error box and
// the program goes on, instead of ending it. Every window of the program carries its icon.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The program's icon in all its sizes, compiled into the program.
    static QIcon programIcon();

    // Loads Qt's own Russian texts for standard buttons and dialogs.
    void loadTranslations();
};
