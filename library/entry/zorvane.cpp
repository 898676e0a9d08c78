/*
 * Implements the library's entry object, which opens the main window over the browser window in
 * the foreground. Each call records the foreground window handle. It then walks the shell's window
 * collection, which is created once and kept in LibraryState, looking for a window whose program
 * name contains the browser's file name and whose handle is that foreground handle. It compares
 * that window's address with the caller's. The accepted window is left in gobjIEWindow, and only
 * then is the modal main window built over the same state and ports.
 */
#include "library/entry/zorvane.h"
#include "library/core/mflashdefdll.h"
#include "library/forms/frmzorvanedll.h"
#include "zorvane/common/paths.h"
#include "zorvane/common/text.h"
#include "zorvane/platform/browser.h"
#include "zorvane/platform/desktop.h"
#include "zorvane/platform/messageboxes.h"

namespace zv {

Zorvane::Zorvane(LibraryState& state, const WindowPorts& ports, BrowserAutomation& browser)
    : m_state(state), m_ports(ports), m_browser(browser)
{
    m_state.gblnWindowOpen = false;
}

Zorvane::~Zorvane() = default;

QString Zorvane::callZorvane(const QVariant& CurrUrlArg, const QVariant& CurrTitleArg)
{
    // 1. Copy the arguments; the result is empty whatever happens.
    const QString CurrUrl = CurrUrlArg.isValid() ? CurrUrlArg.toString() : QString();
    const QString CurrTitle = CurrTitleArg.isValid() ? CurrTitleArg.toString() : QString();
    Q_UNUSED(CurrTitle); // accepted and not used
    const QString result;

    // 2. The foreground window.
    m_state.glngForeHwnd = m_ports.desktop.foregroundWindow();

    // 3. The shell window collection, once per thread.
    if (!m_state.gobjShellWindows)
        m_state.gobjShellWindows = m_browser.createShellWindows();

    // 4. Find the browser window in the foreground; check its address.
    const QString browserProgram = programFileName(QStringLiteral("IEXPLORE.EXE"));
    // Cleared first, so that an empty collection leaves no window behind.
    m_state.gobjIEWindow.reset();
    bool matched = false;
    for (const std::shared_ptr<BrowserWindow>& window : m_state.gobjShellWindows->windows()) {
        // Set before the checks, so it holds each visited window in turn; the reset below the loop
        // clears it when no window matched.
        m_state.gobjIEWindow = window; // the loop variable
        if (!window->fullName().contains(browserProgram, Qt::CaseInsensitive))
            continue;
        if (window->hwnd() != m_state.glngForeHwnd)
            continue;
        matched = true;
        if (CurrUrl.left(4).toUpper() != QLatin1String("FILE") && window->locationUrl() != CurrUrl) {
            const int answer = m_ports.messages.msgBox(QStringLiteral("网页地址与指定地址不一致，请打开新窗口再试。")
                                                           + QChar(10) + QChar(10) + QStringLiteral("继续吗？"),
                                                       mb::YesNo | mb::Information, QStringLiteral("Zorvane 1.9"));
            // Answering Yes opens a new browser instance at the caller's address. Either answer
            // leaves no window accepted, so no main window opens.
            if (answer == mb::Yes) {
                std::unique_ptr<BrowserApplication> application = m_browser.createApplication();
                application->navigate(CurrUrl);
                application->setVisible(true);
            }
            m_state.gobjIEWindow.reset();
        }
        break;
    }
    if (!matched)
        m_state.gobjIEWindow.reset(); // the walk ran to its end

    // 5.-6.
    m_state.gstrCurrUrl = trimSpaces(CurrUrl);
    // The call returns without showing anything when the trimmed address is empty, when a main
    // window is already open, or when no window was accepted.
    if (m_state.gstrCurrUrl.isEmpty() || m_state.gblnWindowOpen || !m_state.gobjIEWindow)
        return result;

    // 7. The main window, modal, without an owner.
    mfrmMain = std::make_unique<frmZorvaneDLL>(m_state, m_ports);
    mfrmMain->exec();
    return result;
}

} // namespace zv
