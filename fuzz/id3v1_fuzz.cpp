// Feeds arbitrary bytes to the ID3v1 reader, as the last bytes of a file and as a raw
// image, and re-reads whatever it accepted after rendering it back.
#include "tags/id3v1/Id3v1Tag.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    TId3v1Tag tag;
    tag.Parse(bytes);

    QByteArray copy = bytes;
    QBuffer stream(&copy);
    if (stream.open(QIODevice::ReadOnly)) {
        TId3v1Tag fromStream;
        fromStream.Read(stream);
    }

    if (tag.IsValid()) {
        TId3v1Tag back;
        back.Parse(tag.Render());
        if (!back.IsValid() || back.Render() != tag.Render() || back.Fields().size() != tag.Fields().size())
            __builtin_trap();
    }
    return 0;
}
