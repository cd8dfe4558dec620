/*
 * Maps picture file extensions to MIME types and back for four image kinds, by plain comparison;
 * an unknown extension gives an empty type, and an unknown type gives ".jpg".
 */
#include "model/ImageMime.h"

#include <algorithm>

namespace {
// The extension with its dot, lower-cased; empty when the file name has no dot.
QString LowerExt(const QString& path) {
    // Both separators count, so a dot only inside a folder name, as in "a.d/file", gives no
    // extension.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash) return {};
    // The dot is kept and case is folded: "x.JPG" gives ".jpg".
    return path.mid(dot).toLower();
}
} // namespace

QString MimeOfFile(const QString& path) {
    const QString ext = LowerExt(path);
    if (ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg")) return QStringLiteral("image/jpeg");
    if (ext == QLatin1String(".gif")) return QStringLiteral("image/gif");
    if (ext == QLatin1String(".png")) return QStringLiteral("image/png");
    if (ext == QLatin1String(".bmp")) return QStringLiteral("image/bmp");
    return {};
}

QString ExtOfMime(const QString& mime) {
    if (mime == QLatin1String("image/gif")) return QStringLiteral(".gif");
    if (mime == QLatin1String("image/bmp")) return QStringLiteral(".bmp");
    if (mime == QLatin1String("image/png")) return QStringLiteral(".png");
    // image/jpeg, image/jpg, image/pjpeg and anything unknown.
    return QStringLiteral(".jpg");
}
