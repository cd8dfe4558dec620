// Feeds arbitrary bytes to the ASF reader, then writes tags back into the same bytes
// held in a scratch file, so both the header walk of the reader and that of the writer
// see hostile input.
#include "formats/asf/AsfFile.h"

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
    if (!info.Locate(buffer)) return 0;
    for (const char* f : {"TITLE", "ARTIST", "ALBUM", "TRACK", "COMMENT", "RATING"})
        info.GetField(QLatin1String(f));

    static const QString path = [] {
        const QString dir =
            QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        return dir + QStringLiteral("/asf_fuzz_%1.wma").arg(QCoreApplication::applicationPid());
    }();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return 0;
    f.close();
    info.SetField(QStringLiteral("TITLE"), QStringLiteral("fuzz"));
    info.SetField(QStringLiteral("ALBUM"), QString());
    info.SetField(QStringLiteral("TRACK"), QStringLiteral("1"));
    info.PictureUpdated = !info.Pictures.isEmpty();
    if (info.SaveToFile(path)) {
        TAsfFile back;
        back.ReadFromFile(path);
    }
    QFile::remove(path);
    return 0;
}
