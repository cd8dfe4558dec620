// libFuzzer entry: arbitrary bytes as a Musepack stream.

#include "streams/MusepackStream.h"

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TMusepackStream info;
    info.Locate(buffer);
    (void)info.IsCorrupted();
    (void)info.Channels();
    return 0;
}
