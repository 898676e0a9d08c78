// Handlers whose units are still being built; replaced as they land.
#include "core/mflashdefdll.h"
#include "forms/frmzorvanedll.h"

namespace zv {

void frmZorvaneDLL::subLoadSwfControl() {}
void frmZorvaneDLL::subLoadPackList() {}
void frmZorvaneDLL::lstPack_Click() {}
void frmZorvaneDLL::lstPack_MouseDown(Qt::MouseButton, const QPoint&) {}
void frmZorvaneDLL::mnuAdd_Click() {}
void frmZorvaneDLL::mnuModify_Click() {}
void frmZorvaneDLL::mnuDelete_Click() {}
void frmZorvaneDLL::lsvFlashUrl_Click() {}
void frmZorvaneDLL::lsvFlashUrl_KeyUp() { lsvFlashUrl_Click(); }
void frmZorvaneDLL::chkPreview_Click() {}

} // namespace zv
