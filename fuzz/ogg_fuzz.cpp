// Ogg and Vorbis comment parsing and the Ogg rewrite on arbitrary bytes.
#include "formats/ogg/OggFile.h"
#include "model/FileRewrite.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    TVorbisComments tag;
    tag.LoadFromBytes(bytes);
    tag.Pictures();
    tag.Fields();
    tag.SetValues(QStringLiteral("TRACK"), {QStringLiteral("1"), QStringLiteral("2")}, nullptr);
    tag.SaveToBytes();
    TEmbeddedArt art;
    FlacPictureFromBytes(bytes, art);

    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    TOggFile ogg;
    if (!ogg.Read(buf, {})) return 0;
    ogg.DurationMs();
    ogg.BitRate();
    ogg.IsValid();
    ogg.OwnPictures();

    // Rewrite with a header that needs one more page, then read the result back. The
    // rewrite syncs to disk and is slow, so only every fourth input length takes it.
    if (size % 4 != 0) return 0;
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.ogg"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(bytes);
    f.close();
    ogg.Vorbis().SetValues(QStringLiteral("TITLE"), {QString(70000, QLatin1Char('t'))}, nullptr);
    // Through the rewrite, as the writing service puts an own tag into its file.
    const auto save = [&path](const TOggFile& from) {
        TFileRewrite out(path);
        return out.open() && from.WriteOwnTag(out, 0, out.originalSize(), nullptr) && out.commit();
    };
    if (save(ogg)) {
        TOggFile back;
        if (back.ReadFromFile(path)) {
            back.Vorbis().Clear();
            save(back);
        }
    }
    return 0;
}
