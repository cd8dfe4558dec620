// FLAC metadata parsing and writing (in place and by rewrite) on arbitrary bytes.
#include "formats/flac/FlacFile.h"
#include "model/FileRewrite.h"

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
    // DurationMs and Ratio run on every input, valid or not; only inputs the reader accepts as
    // valid go on to be written.
    if (!flac.IsValid()) return 0;

    // Static, so one scratch folder serves every run of the process; Truncate below replaces the
    // previous run's file.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.flac"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    // The file holds the same fuzzed bytes that were read, so the writer walks the same layout the
    // reader saw.
    f.write(bytes);
    f.close();
    flac.Tag().SetValues(QStringLiteral("TITLE"), {QStringLiteral("fuzz")}, nullptr);
    flac.OwnTagInPlace();
    // Through the rewrite, as the writing service puts an own tag into its file.
    const auto save = [&path](const TFlacFile& from) {
        TFileRewrite out(path);
        return out.open() && from.WriteOwnTag(out, 0, out.originalSize(), nullptr) && out.commit();
    };
    // Three saves in turn: the edited title, then a 3000-byte picture added, then a cleared tag,
    // so the tag grows and then shrinks.
    if (save(flac)) {
        TFlacFile back;
        back.ReadFromFile(path);
        TEmbeddedArt art;
        art.MIME = QStringLiteral("image/png");
        art.PData = QByteArray(3000, 'p');
        back.Tag().SetPictures({art}, nullptr);
        if (save(back) && back.ReadFromFile(path)) {
            back.Tag().Clear();
            save(back);
        }
    }
    return 0;
}
