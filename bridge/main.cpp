// trevic: started by the library, without arguments, after it wrote
// tmptool.txt beside this program (or in the user's data folder where this
// program's folder is read-only). Reads the stored tool, hands each record
// to the download manager over DDE, deletes the file and ends. It never shows
// anything and never stays running: every DDE call has a time-out.
#include "bridge/frmtrevic.h"
#include "platform/dde/dbusddeclient.h"
#include "platform/desktop/desktoppublisher.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include <QApplication>

int main(int argc, char** argv)
{
    // The window is never meant to be seen: no display is needed, and no
    // window manager can pull it back onto the screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(true);

    zv::RegistryHive hive;
    zv::RegistrySettings settings(hive);
    zv::DbusDdeClient dde;
    zv::DesktopPublisher desktop;

    zv::bridge::frmTrevic form(settings, dde, QCoreApplication::applicationDirPath());
    form.Form_Load();
    form.show();
    return app.exec();
}
