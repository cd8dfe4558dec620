// libFuzzer entry: arbitrary bytes as a raw AAC stream.

#include "streams/AacStream.h"

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

// Unlike the MPEG and Musepack targets, no input bytes choose the offsets here: the whole input is
// the stream, located from offset 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TAacStream info;
    info.Locate(buffer, 0);
    (void)info.IsValid();
    (void)info.DurationMs();
    (void)info.Profile();
    return 0;
}
