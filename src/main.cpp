#include "app/Application.h"
#include "app/TMainForm.h"

int main(int argc, char** argv)
{
    Application application(argc, argv);
    application.loadTranslations();
    TMainForm window;
    window.show();
    return application.exec();
}
