// libFuzzer entry: arbitrary bytes as a WavPack stream.

#include "streams/WavPackStream.h"

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TWavPackStream info;
    // Unlike the other stream targets, this one passes 128 rather than 0 as Locate's second
    // argument. The getters after it are called only to exercise them.
    info.Locate(buffer, 128);
    (void)info.Ratio();
    (void)info.ChannelMode();
    return 0;
}
