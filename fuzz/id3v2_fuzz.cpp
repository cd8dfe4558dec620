// libFuzzer entry: reads an ID3v2 tag from arbitrary bytes.
#include "tags/id3v2/Id3v2Tag.h"

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TId3v2Tag tag;
    try {
        tag.ReadFromFile(buffer);
    } catch (const std::runtime_error&) {
        // The one error the reader raises on purpose (a malformed extended header).
    }
    // Touch what a caller would use, so sanitizers see every byte of it.
    size_t total = 0;
    for (const TId3v2TextItem& item : tag.TextFrames) total += size_t(item.value.size() + item.desc.size());
    for (const TEmbeddedArt& art : tag.Pictures) total += size_t(art.PData.size());
    (void)total;
    return 0;
}
