// Feeds arbitrary bytes to the MP4 reader, and writes the valid ones back through the
// writer (items, sizes and chunk offsets of a hostile file) to a scratch file.
#include "formats/mp4/Mp4File.h"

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
    info.Locate(buf);
    for (int i = 0; i < info.TagExCount(); ++i) {
        (void)info.FieldID(i);
        (void)info.FieldValue(i);
    }
    (void)info.GetGenreID();
    if (!info.Valid()) return 0;

    static const QString path = QDir::tempPath() + QStringLiteral("/mp4_fuzz_%1.m4a").arg(getpid());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return 0;
    f.close();
    info.SetField(QStringLiteral("Title"), QString(300, u'x'));
    info.SetField(QStringLiteral("Genre"), QStringLiteral("Rock"));
    info.PictureUpdated = true;
    info.SaveToFile(path);
    TMp4File back;
    back.Locate(path);
    QFile::remove(path);
    return 0;
}
