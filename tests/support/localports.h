#pragma once
#include <QtGlobal>

namespace zv::test {

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call,
// for a server the test starts itself (aria2, zorvane-aria2).
quint16 freeLocalPort();

// Whether something accepts connections on 127.0.0.1:port within half a second.
bool localPortAnswers(quint16 port);

} // namespace zv::test
