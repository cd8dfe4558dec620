// FLAC metadata parsing and writing (in place and by rewrite) on arbitrary bytes.
#include "formats/flac/FlacFile.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    TFlacFile flac;
    flac.Read(buf, {});
    flac.DurationMs();
    flac.Ratio();
    if (!flac.IsValid()) return 0;

    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.flac"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(bytes);
    f.close();
    flac.Tag().SetValues(QStringLiteral("TITLE"), {QStringLiteral("fuzz")}, nullptr);
    flac.OwnTagInPlace();
    if (flac.SaveToFile(path)) {
        TFlacFile back;
        back.ReadFromFile(path);
        TEmbeddedArt art;
        art.MIME = QStringLiteral("image/png");
        art.PData = QByteArray(3000, 'p');
        back.Tag().SetPictures({art}, nullptr);
        back.SaveToFile(path);
        back.RemoveFromFile(path);
    }
    return 0;
}
