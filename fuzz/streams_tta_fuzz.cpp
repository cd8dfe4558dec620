// libFuzzer entry: arbitrary bytes as a TTA stream.

#include "streams/TtaStream.h"

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TTtaStream info;
    // The whole input is the stream, located from offset 0; only Ratio is exercised afterwards,
    // and its value is discarded.
    info.Locate(buffer, 0);
    (void)info.Ratio();
    return 0;
}
