// The main window's page scan.
#include "library/core/mflashdefdll.h"
#include "library/forms/frmzorvanedll.h"
#include "library/forms/frmzorvanedll_adapters.h"
#include "library/scan/pagescan.h"
#include "zorvane/platform/clock.h"

namespace zv {

void frmZorvaneDLL::cmdDown_Click()
{
    // Without a browser window there is no page to scan.
    if (!m_state.gobjIEWindow)
        return;
    // Made once and kept, so later scans reuse the adapter.
    if (!m_scanView)
        m_scanView = std::make_unique<ScanAdapter>(*this);
    scanBrowserWindow(m_state.gobjIEWindow, *m_scanView, m_ports.clock, mlngFlashCount);
}

} // namespace zv
