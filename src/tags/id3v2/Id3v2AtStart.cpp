#include "tags/id3v2/Id3v2AtStart.h"

#include "model/FileRewrite.h"
#include "model/NativeName.h"
#include "tags/id3v2/Id3v2Tag.h"

#include <QFile>
#include <QIODevice>
#include <cerrno>
#include <sys/stat.h>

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

bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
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

bool WriteID3v2AtStart(const QString& path, const TId3v2Tag& tag, QString* error) {
    const qint64 room = tag.IsValid() ? tag.Size() : 0;
    QString why;
    const QByteArray bytes = tag.Render(room, &why);
    if (bytes.isEmpty()) return fail(error, why);
    {
        QFile f;
        if (!OpenNative(f, path, QIODevice::ReadOnly))
            return fail(error, QStringLiteral("Cannot open %1: %2").arg(path, SystemErrorText(errno)));
        if (ID3v2SizeAtStart(f) != room)
            return fail(error, QStringLiteral("%1 changed while it was being saved").arg(path));
    }
    if (bytes.size() == room) {
        // Exactly the old tag's room is overwritten; the length of the file stays.
        QFile f;
        if (!OpenNative(f, path, QIODevice::ReadWrite))
            return fail(error, QStringLiteral("Cannot open %1: %2").arg(path, SystemErrorText(errno)));
        if (!f.seek(0) || f.write(bytes) != bytes.size() || !f.flush())
            return fail(error, QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
        return true;
    }
    TFileRewrite rw(path);
    if (!rw.open()) return fail(error, rw.errorString());
    if (!rw.write(bytes) || !rw.copyRestOfOriginal(room) || !rw.commit()) {
        const QString text = rw.errorString();
        rw.abort();
        return fail(error, text);
    }
    return true;
}

bool RemoveID3v2AtStart(const QString& path, QString* error) {
    struct stat st {};
    if (path.trimmed().isEmpty() || ::stat(NativeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    {
        QFile probe;
        if (!OpenNative(probe, path, QIODevice::ReadOnly))
            return fail(error, QStringLiteral("Cannot open %1: %2").arg(path, SystemErrorText(errno)));
        if (ID3v2SizeAtStart(probe) == 0) return true;
    }
    TFileRewrite rewrite(path);
    if (!rewrite.open()) return fail(error, rewrite.errorString());
    const qint64 size = ID3v2SizeOfAllAtStart(rewrite.original());
    if (size == 0) {
        rewrite.abort();
        return true;
    }
    if (!rewrite.copyRestOfOriginal(size) || !rewrite.commit()) {
        const QString text = rewrite.errorString();
        rewrite.abort();
        return fail(error, text);
    }
    return true;
}
