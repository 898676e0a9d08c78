// zorvane: the setup program. Writes the browser's context-menu entry for the
// page zorvane.htm beside it and shows the help window.
#include "frmzorvane.h"

#include "platform/desktop/desktoppublisher.h"
#include "platform/objectmodel/userentry.h"
#include "platform/registry/registryhive.h"
#include "zorvane/common/paths.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    // The program takes no arguments: its folder is where it runs from.
    const QString folder = zv::programFolder();
    zv::RegistryHive registry;
    // A user's first start also registers the library's class (the window
    // writes the menu entry itself, at every start). Before the application
    // exists: the library's web engine then sets itself up as in a browser.
    for (const QString& error : zv::prepareUserEntry(registry, folder).errors)
        std::fprintf(stderr, "zorvane: %s\n", qPrintable(error));

    QApplication app(argc, argv);
    // The library's system-information command finds this window on the
    // desktop by its title and brings it to the front.
    zv::DesktopPublisher desktop;
    zv::frmZorvane window(registry, folder);
    window.show();
    return app.exec();
}
