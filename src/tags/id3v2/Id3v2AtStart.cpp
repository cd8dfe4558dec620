#include "tags/id3v2/Id3v2AtStart.h"

#include "model/FileRewrite.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

qint64 ID3v2SizeAtStart(QIODevice& stream) {
    if (!stream.isOpen() || !stream.isReadable() || stream.isSequential()) return 0;
    const qint64 saved = stream.pos();
    qint64 result = 0;
    if (stream.seek(0)) {
        const QByteArray head = stream.read(10);
        if (head.size() == 10 && head.startsWith("ID3")) {
            const auto b = [&](int i) { return qint64(quint8(head[i])); };
            // The size bytes are taken whole: a tag that breaks the synchsafe rule still
            // gets a size, and the check against the stream size below keeps it honest.
            qint64 size = (b(6) << 21) + (b(7) << 14) + (b(8) << 7) + b(9);
            size += (b(5) & 0x10) ? 20 : 10;
            result = size > stream.size() ? 0 : size;
        }
    }
    stream.seek(saved);
    return result;
}

bool RemoveID3v2AtStart(const QString& path, QString* error) {
    if (path.trimmed().isEmpty() || !QFileInfo(path).isFile()) return true;
    {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly)) {
            if (error) *error = QStringLiteral("Cannot open %1: %2").arg(path, probe.errorString());
            return false;
        }
        if (ID3v2SizeAtStart(probe) == 0) return true;
    }
    TFileRewrite rewrite(path);
    if (!rewrite.open()) {
        if (error) *error = rewrite.errorString();
        return false;
    }
    const qint64 size = ID3v2SizeAtStart(rewrite.original());
    if (size == 0) {
        rewrite.abort();
        return true;
    }
    if (!rewrite.copyRestOfOriginal(size) || !rewrite.commit()) {
        if (error) *error = rewrite.errorString();
        return false;
    }
    return true;
}
