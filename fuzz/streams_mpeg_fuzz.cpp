// Measures an MPEG stream in arbitrary bytes. The first two input bytes choose the start
// and foot offsets the per-file reader would pass, so odd offsets are covered too.
#include "streams/MpegStream.h"

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const qint64 pos = data[0] * 16;
    const qint64 foot = data[1] * 4;
    QByteArray bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TMpegStream info;
    info.Locate(buffer, pos, foot);
    (void)info.IsValid();
    (void)info.BitRate();
    (void)info.DurationMs();
    (void)info.Frames();
    (void)info.Vendor();
    (void)info.VersionText();
    (void)info.ChannelMode();
    if (info.IsValid() && (info.DataEnd() < info.DataStart() || info.DataEnd() > bytes.size()))
        __builtin_trap();
    return 0;
}
