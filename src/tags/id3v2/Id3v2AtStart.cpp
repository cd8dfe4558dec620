#include "tags/id3v2/Id3v2AtStart.h"

#include <QIODevice>

namespace {

// Size of the tag whose header starts at offset; 0 when there is none or it would exceed the
// device.
qint64 tagSizeAt(QIODevice& stream, qint64 offset) {
    if (!stream.seek(offset)) return 0;
    const QByteArray head = stream.read(10);
    if (head.size() != 10 || !head.startsWith("ID3")) return 0;
    const auto b = [&](int i) { return qint64(quint8(head[i])); };
    // The size bytes are taken whole: a tag that breaks the synchsafe rule still gets a size,
    // and the check against the stream size below keeps it honest.
    qint64 size = (b(6) << 21) + (b(7) << 14) + (b(8) << 7) + b(9);
    size += (b(5) & 0x10) ? 20 : 10;
    return offset + size > stream.size() ? 0 : size;
}

bool usable(QIODevice& stream) {
    return stream.isOpen() && stream.isReadable() && !stream.isSequential();
}

} // namespace

qint64 ID3v2SizeAtStart(QIODevice& stream) {
    if (!usable(stream)) return 0;
    const qint64 saved = stream.pos();
    const qint64 result = tagSizeAt(stream, 0);
    stream.seek(saved);
    return result;
}

qint64 ID3v2SizeOfAllAtStart(QIODevice& stream) {
    if (!usable(stream)) return 0;
    const qint64 saved = stream.pos();
    qint64 total = 0;
    for (qint64 next = tagSizeAt(stream, 0); next > 0; next = tagSizeAt(stream, total)) total += next;
    stream.seek(saved);
    return total;
}
