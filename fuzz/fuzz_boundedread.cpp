// libFuzzer entry: zv::fuzz::checkBoundedRead on each input; aborts on a broken promise.
#include "checks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString broken = zv::fuzz::checkBoundedRead(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "fuzz_boundedread: %s\n", broken.toUtf8().constData());
        std::abort();
    }
    return 0;
}
