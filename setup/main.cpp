// zorvane: the setup program. Writes the browser's context-menu entry for the
// page zorvane.htm beside it and shows the help window.
#include "frmzorvane.h"

#include "desktop/desktoppublisher.h"
#include "registry/registryhive.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The library's system-information command finds this window on the
    // desktop by its title and brings it to the front.
    zv::DesktopPublisher desktop;
    zv::RegistryHive registry;
    // The program takes no arguments: its folder is where it runs from.
    zv::frmZorvane window(registry, QCoreApplication::applicationDirPath());
    window.show();
    return app.exec();
}
