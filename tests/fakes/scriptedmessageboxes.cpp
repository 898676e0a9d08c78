/*
 * Records each box and runs the show hook. It then returns the next scripted answer or, when none
 * is left, the default button for the box's button set.
 */
#include "fakes/scriptedmessageboxes.h"

namespace zv::test {

int ScriptedMessageBoxes::msgBox(const QString& text, int style, const QString& title)
{
    const ShownBox box{text, style, title};
    shown.append(box);
    if (m_hook)
        m_hook(box);
    if (!m_answers.isEmpty())
        return m_answers.dequeue();
    // The low three bits of the style select the button set, and any set other than these two
    // answers OK.
    switch (style & 0x7) {
    case mb::OkCancel: return mb::Cancel;
    case mb::YesNo: return mb::No;
    default: return mb::Ok;
    }
}

} // namespace zv::test
