// zv_charsetprobe: prints the system code page this process finds in its
// locale, and "下载" encoded in it as hex (or "-" when it cannot be held).
#include "zorvane/common/codepage.h"

#include <cstdio>

int main()
{
    const QByteArray charset = zv::codepage::systemCharset();
    const auto bytes = zv::codepage::encode(QStringLiteral("下载"));
    std::printf("%s %s\n", charset.constData(), bytes ? bytes->toHex().constData() : "-");
    return 0;
}
