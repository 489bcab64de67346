#pragma once

#include <QApplication>

// The application object: an error that no handler caught is shown in an error box and
// the program goes on, instead of ending it.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Loads Qt's own Russian texts for standard buttons and dialogs.
    void loadTranslations();
};
