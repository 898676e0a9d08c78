// zorvane-capture hands archive over to zorvane-capture-live, which has the
// player; this program never runs it itself.
#include "capturearchive.h"
#include "capturelist.h"

namespace zv {

int runArchive(const CaptureOptions&)
{
    printCaptureError(QStringLiteral("archive is run by zorvane-capture-live"));
    return ExitBadPage;
}

} // namespace zv
