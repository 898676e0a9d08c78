// zorvane-host-window as it is, ending before its list is filled, as chosen
// by $ZV_EARLY_END:
// - "error": the window's opening fails with an automation error (the
//   message in $ZV_EARLY_ERROR), as an error of the library's entry would;
// - "close": the window is closed as soon as it runs, before its first scan
//   (which waits for a timer the window starts when it is shown).
#include "host/hostwindow.h"
#include "library/forms/frmzorvanedll.h"
#include "zorvane/common/runtimeerror.h"
#include <QTimer>

int main(int, char**)
{
    const QString end = qEnvironmentVariable("ZV_EARLY_END");
    return zv::captureWindowMain({}, [&end](zv::frmZorvaneDLL& window) {
        if (end == QLatin1String("error"))
            throw zv::RuntimeError(qEnvironmentVariable("ZV_EARLY_ERROR"));
        if (end == QLatin1String("close"))
            QTimer::singleShot(0, &window, [&window] { window.close(); });
    });
}
