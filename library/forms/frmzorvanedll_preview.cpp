// The main window's preview: one player per movie row, the highlighted one plays.
#include "library/forms/frmzorvanedll.h"
#include "library/forms/frmzorvanedll_adapters.h"
#include "library/core/mflashdefdll.h"
#include "library/preview/flashpreview.h"
#include "zorvane/platform/flashplayer.h"
#include <QCheckBox>
#include <QTreeWidget>

namespace zv {


// Movies are judged against the current page, so mayPreview sees the page they were listed from.
QString frmZorvaneDLL::PreviewAdapter::pageAddress() const
{
    return w.m_state.gstrCurrUrl;
}

frmZorvaneDLL::PreviewAdapter& frmZorvaneDLL::previewList()
{
    // Made once on first use; every preview handler goes through the same adapter.
    if (!m_previewList)
        m_previewList = std::make_unique<PreviewAdapter>(*this);
    return *m_previewList;
}

void frmZorvaneDLL::subLoadSwfControl()
{
    // Without a player factory no extra players are created, and the preview works with what
    // swfPreview holds.
    if (m_ports.players)
        zv::subLoadSwfControl(previewList(), swfPreview, *m_ports.players, Picture3);
}

void frmZorvaneDLL::lsvFlashUrl_Click()
{
    // The check box is passed as 1 or 0, the switch values the preview functions test.
    zv::lsvFlashUrl_Click(previewList(), chkPreview->isChecked() ? 1 : 0, swfPreview);
}

void frmZorvaneDLL::lsvFlashUrl_KeyUp(int keyCode, int shift)
{
    zv::lsvFlashUrl_KeyUp(previewList(), keyCode, shift, chkPreview->isChecked() ? 1 : 0, swfPreview);
}

void frmZorvaneDLL::chkPreview_Click()
{
    zv::chkPreview_Click(previewList(), chkPreview->isChecked() ? 1 : 0, swfPreview);
}

} // namespace zv
