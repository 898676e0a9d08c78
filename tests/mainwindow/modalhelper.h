#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace zv::test {

// Acts on the next modal window whose object name is objectName once it is
// shown (the person's part: typing, pressing a button, closing it). Gives up
// after timeoutMs.
void onNextModal(const QString& objectName, std::function<void(QWidget*)> act, int timeoutMs = 10000);

} // namespace zv::test
