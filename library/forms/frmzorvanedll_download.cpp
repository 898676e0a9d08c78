// The main window's download command, its status blinking and the Exit button.
#include "library/core/mflashdefdll.h"
#include "library/download/directdownload.h"
#include "library/download/downloadcheck.h"
#include "library/forms/frmzorvanedll.h"
#include "library/forms/frmzorvanedll_adapters.h"
#include "library/handoff/handoff.h"
#include "zorvane/common/fileroutines.h"
#include "zorvane/platform/messageboxes.h"
#include "zorvane/common/runtimeerror.h"
#include "zorvane/platform/transfer.h"
#include <QPointer>
#include <QPushButton>

namespace zv {

// checkDownload vets the selection, save path and tool before anything changes. Tools 0 and 1 then
// write the hand-off file and start the bridge; tool 2 runs the direct download in place. The
// button is re-enabled at the common end on a normal finish and after any exception, but not when
// the window is gone or an exit closes it.
void frmZorvaneDLL::cmdDownLoad_Click()
{
    const QString handoffPath = handoffFilePath(m_state.dataFolder);
    const QString bridgePath = bridgeProgramPath(m_state.folder);
    // The direct download can let events run while it works, and the window may be deleted then;
    // self turns null in that case, and the checks after run() and in the catch rely on it.
    QPointer<frmZorvaneDLL> self(this);
    try {
        const DownloadCheckResult checked = checkDownload(
            movieRows(), mintDlTool, m_state.gstrSavePath, m_ports.messages,
            [](const QString& path) { return gfunFileExists(path); });
        // A refused check returns before the button is disabled, so there is nothing to restore.
        if (!checked.proceed()) {
            if (checked.focus == CheckFocus::List)
                lsvFlashUrl->setFocus();
            return;
        }
        // Disabled before the batch starts, so a second click cannot start another batch while
        // this one runs.
        cmdDownLoad->setEnabled(false);
        if (mintDlTool == 0 || mintDlTool == 1) {
            HandoffSubmission submission;
            submission.handoffPath = handoffPath;
            submission.bridgePath = bridgePath;
            submission.items = checked.batch->items;
            submission.targetDir = checked.batch->targetDir;
            submission.tool = mintDlTool;
            submission.mainWindowCaption = windowTitle();
            // Throwing sends a failed write through the catch, so the button is re-enabled just as
            // after any other error.
            if (!submitHandoff(submission, m_ports.desktop, m_ports.messages))
                throw RuntimeError(QStringLiteral("the hand-off file cannot be written"));
        } else if (mintDlTool == 2) {
            // The adapter is made once and kept for later downloads; the DirectDownload itself is
            // new for each batch.
            if (!m_downloadView)
                m_downloadView = std::make_unique<DownloadAdapter>(*this);
            m_download = std::make_unique<DirectDownload>(m_ports.transfer, m_ports.messages, *m_downloadView, this);
            m_download->setPageAddress(m_state.gstrCurrUrl);
            const DownloadRunEnd end = m_download->run(checked.batch->items, m_state.gstrSavePath);
            if (end == DownloadRunEnd::OwnerGone || self.isNull())
                return; // the window is gone: touch nothing
            // Dropping the finished download makes tmStutsBar_Timer show an empty status and makes
            // cancelDownloadOnClose do nothing.
            m_download.reset();
            // An exit asked for during the download closes the window without re-enabling the
            // button.
            if (end == DownloadRunEnd::Exit) {
                close();
                return;
            }
        }
    } catch (...) {
        if (self.isNull())
            return;
        // The half-run download is dropped, as after a normal end.
        m_download.reset();
    }
    // The common end, and the error exit.
    cmdDownLoad->setEnabled(true);
    cmdDownLoad->setFocus();
}

void frmZorvaneDLL::tmStutsBar_Timer()
{
    // With no download running the blink works on an empty status text.
    const QString status = m_download ? m_download->mstrStatusText : QString();
    sbPanel1->setText(nextStatusBlink(sbPanel1->text(), status));
}

void frmZorvaneDLL::cmdExit_Click()
{
    switch (askExit(m_ports.transfer, m_ports.messages)) {
    case ExitChoice::CloseNow:
        close();
        break;
    case ExitChoice::ExitConfirmed:
        // Set before the cancel, so the running download sees exitRequested() true when the
        // cancelled transfer returns to it.
        mblnExitRequested = true;
        m_ports.transfer.cancel();
        tmStutsBar->stop();
        sbPanel1->setText(exitingText);
        cmdExit->setEnabled(false);
        cmdSys->setEnabled(false);
        break;
    case ExitChoice::KeepGoing:
        break;
    }
}

void frmZorvaneDLL::cancelDownloadOnClose()
{
    // Only a close during a running transfer marks the download to end; otherwise closing touches
    // nothing.
    if (m_download && m_ports.transfer.stillExecuting()) {
        m_closedDuringDownload = true;
        tmStutsBar->stop();
        m_ports.transfer.cancel();
    }
}

} // namespace zv
