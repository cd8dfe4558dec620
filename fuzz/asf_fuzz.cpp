// Feeds arbitrary bytes to the ASF reader, edits the tag, then streams the header with the
// edited tag through the writer into a scratch file holding the same bytes, so both the
// header walk of the reader and that of the writer see hostile input.
#include "formats/asf/AsfFile.h"
#include "model/FileRewrite.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TAsfFile info;
    info.Read(buffer, {});
    (void)info.Tag().Fields();
    (void)info.Tag().Pictures();
    if (!info.OwnTag()) return 0;
    info.Tag().SetValues(QStringLiteral("TITLE"), {QStringLiteral("fuzz")}, nullptr);
    info.Tag().SetValues(QStringLiteral("ALBUM"), {}, nullptr);
    info.Tag().SetValues(QStringLiteral("TRACK"), {QStringLiteral("1")}, nullptr);
    info.Tag().SetValues(QStringLiteral("TOTALDISCS"), {QStringLiteral("2")}, nullptr);
    TEmbeddedArt big;
    big.MIME = QStringLiteral("image/jpeg");
    big.PData = QByteArray(70000, 'p');
    info.Tag().SetPictures({big}, nullptr);
    (void)info.OwnTagInPlace();

    static const QString path = [] {
        const QString dir =
            QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        return dir + QStringLiteral("/asf_fuzz_%1.wma").arg(QCoreApplication::applicationPid());
    }();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return 0;
    f.close();
    TFileRewrite rw(path);
    if (rw.open() && info.WriteOwnTag(rw, 0, rw.originalSize(), nullptr) && rw.commit()) {
        TAsfFile back;
        back.ReadFile(path);
    } else {
        rw.abort();
    }
    QFile::remove(path);
    return 0;
}
