/*
 * Starts the program: sets the application-wide name, icon, style, translations and
 * select-on-focus. It then builds the service client from the stored URL and CA file and runs the
 * login dialog. Only after a successful login does it create the main window, bind its commands
 * and enter the event loop.
 */
#include "app/AppIcon.h"
#include "app/AppSettings.h"
#include "app/AppStyle.h"
#include "app/Commands.h"
#include "app/Translations.h"
#include "app/U_login.h"
#include "app/U_main.h"
#include "service/u_Public.h"
#include "widgets/SelectOnFocus.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("砾桥账房"));
    QApplication::setDesktopFileName(QStringLiteral("zhangfang"));
    QApplication::setWindowIcon(appIcon());
    applyAppStyle(app);
    loadQtTranslations(app);
    installSelectOnFocus(app);

    const SettingsFolders folders = SettingsFolders::standard();
    // The client is built from the stored settings before the login, so the login dialog talks to
    // the configured service.
    ServiceClient service(serviceurl::load(folders));
    service.setCaFile(serviceca::load(folders));
    LoginContext login;

    // Only a successful first login brings up the main window; a cancelled one ends the program.
    if (!TFlogin::bShowForm(service, login, nullptr, folders))
        return 0;

    TFmain mainWindow(service, login, folders);
    // The commands are bound before the window is first shown.
    installCommands(mainWindow);
    mainWindow.show();
    return app.exec();
}
