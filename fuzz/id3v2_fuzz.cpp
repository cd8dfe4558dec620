// libFuzzer entry: reads an ID3v2 tag from arbitrary bytes, and renders it again.
#include "tags/id3v2/Id3v2Tag.h"

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TId3v2Tag tag;
    tag.ReadFromFile(buffer);
    // Touch what a caller would use, so sanitizers see every byte of it.
    size_t total = 0;
    for (const TTagField& f : tag.Fields()) total += size_t(f.id.size() + f.value.size());
    for (const TEmbeddedArt& art : tag.Pictures()) total += size_t(art.PData.size());
    // An edit and a render: a damaged tag refuses, any other gives a complete tag.
    QString why;
    tag.SetValues(QStringLiteral("TITLE"), {QStringLiteral("fuzz")}, &why);
    total += size_t(tag.Render(tag.Size(), &why).size());
    (void)total;
    return 0;
}
