#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace zv::test {

// Acts on the next modal window whose object name is objectName once it is
// shown (the person's part: typing, pressing a button, closing it). Gives up
// after timeoutMs.
void onNextModal(const QString& objectName, std::function<void(QWidget*)> act, int timeoutMs = 10000);

// Forgets every wait that has not acted yet (call it at the end of a test, so
// no wait outlives the state it points to).
void cancelPendingModals();

} // namespace zv::test
