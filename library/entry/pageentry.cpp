/*
 * Opens the main window modally over a page the calling program already holds: the trimmed address
 * goes into the shared LibraryState, a PageWindow built from program, address and document becomes
 * gobjIEWindow, and frmZorvaneDLL runs through exec().
 */
#include "library/entry/pageentry.h"
#include "library/core/mflashdefdll.h"
#include "library/entry/pagewindow.h"
#include "library/forms/frmzorvanedll.h"
#include "zorvane/common/text.h"

namespace zv {

PageEntry::PageEntry(LibraryState& state, const WindowPorts& ports) : m_state(state), m_ports(ports)
{
    m_state.gblnWindowOpen = false;
}

PageEntry::~PageEntry() = default;

void PageEntry::callZorvaneOnPage(const QString& CurrUrl, const QString& CurrTitle, std::shared_ptr<Document> document,
                                  const QString& program, const std::function<void(frmZorvaneDLL&)>& beforeShow)
{
    Q_UNUSED(CurrTitle); // accepted and not used, as by the browser's way in
    // Stored before the checks, so even a refused call updates gstrCurrUrl.
    m_state.gstrCurrUrl = trimSpaces(CurrUrl);
    if (m_state.gstrCurrUrl.isEmpty() || m_state.gblnWindowOpen || !document)
        return;
    m_state.gobjIEWindow = std::make_shared<PageWindow>(program, CurrUrl, std::move(document));
    m_window = std::make_unique<frmZorvaneDLL>(m_state, m_ports);
    if (beforeShow)
        beforeShow(*m_window);
    m_window->exec();
}

} // namespace zv
