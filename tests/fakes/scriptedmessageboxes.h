#pragma once
#include "zorvane/platform/messageboxes.h"
#include <QList>
#include <QQueue>
#include <functional>

namespace zv::test {

struct ShownBox {
    QString text;
    int style = 0;
    QString title;
};

// Records every box and answers from a script; with no scripted answer left it
// presses the default button (OK for OK boxes, Cancel, No).
class ScriptedMessageBoxes : public MessageBoxes {
public:
    int msgBox(const QString& text, int style, const QString& title) override;

    void answerNext(int answer) { m_answers.enqueue(answer); }
    // Called while the box is "shown" (for checks of the window state then).
    void onShow(std::function<void(const ShownBox&)> hook) { m_hook = std::move(hook); }

    QList<ShownBox> shown;

private:
    QQueue<int> m_answers;
    std::function<void(const ShownBox&)> m_hook;
};

} // namespace zv::test
