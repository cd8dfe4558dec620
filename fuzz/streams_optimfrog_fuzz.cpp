// libFuzzer entry: arbitrary bytes as a OptimFROG stream.

#include "streams/OptimFrogStream.h"

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TOptimFrogStream info;
    // The whole input is taken as the stream from offset 0. The getters after this call run only
    // so that a fault while computing them surfaces under the fuzzer; their results are thrown
    // away.
    info.Locate(buffer, 0);
    (void)info.IsValid();
    (void)info.BitRate();
    (void)info.Ratio();
    (void)info.Compression();
    (void)info.VersionText();
    return 0;
}
