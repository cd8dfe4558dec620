// Feeds arbitrary bytes to the MP4 reader, edits the item list, and streams the valid ones
// through the writer (items, sizes and chunk offsets of a hostile file) into a scratch file.
#include "formats/mp4/Mp4File.h"
#include "model/FileRewrite.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    TMp4File info;
    info.Read(buf, {});
    (void)info.Tag().Fields();
    (void)info.Tag().Pictures();
    if (!info.IsValid()) return 0;
    info.Tag().SetValues(QStringLiteral("TITLE"), {QString(300, u'x')}, nullptr);
    info.Tag().SetValues(QStringLiteral("GENRE"), {QStringLiteral("Rock")}, nullptr);
    info.Tag().SetValues(QStringLiteral("TRACK"), {QStringLiteral("3")}, nullptr);
    info.Tag().SetPictures({}, nullptr);
    (void)info.OwnTagInPlace();

    static const QString path = QDir::tempPath() + QStringLiteral("/mp4_fuzz_%1.m4a").arg(getpid());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return 0;
    f.close();
    TFileRewrite rw(path);
    if (rw.open() && info.WriteOwnTag(rw, 0, rw.originalSize(), nullptr) && rw.commit()) {
        TMp4File back;
        back.ReadFile(path);
    } else {
        rw.abort();
    }
    QFile::remove(path);
    return 0;
}
