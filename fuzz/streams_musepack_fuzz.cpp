// libFuzzer entry: arbitrary bytes as a Musepack stream.

#include "streams/MusepackStream.h"

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first two bytes choose where the probe would say the audio starts and how many
    // bytes of tags end the file, so odd bounds are covered too.
    if (size < 2) return 0;
    const TTagBounds bounds{data[0] * 16, data[1] * 4};
    QByteArray bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TMusepackStream info;
    info.Locate(buffer, bounds);
    (void)info.IsCorrupted();
    (void)info.Channels();
    return 0;
}
