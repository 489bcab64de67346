#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/TMainForm.h"
#include "storage/DataFolder.h"
#include "storage/SqliteStatement.h"

int main(int argc, char** argv)
{
    // Read before the application object, which needs a display: --help, --version and a
    // wrong option are answered without one.
    const CommandLine::Request request = CommandLine::parse(CommandLine::arguments(argc, argv));
    if (request.action != CommandLine::Request::Action::Run) {
        return CommandLine::answer(request);
    }
    DataFolder::setOverride(request.dataFolder);
    UnshareSqliteAllocations();

    Application application(argc, argv);
    application.loadTranslations();
    TMainForm window;
    if (window.startDeclined()) {
        return 0;
    }
    window.show();
    return application.exec();
}
