/*
 * Maps file names to a music-file kind or a picture MIME type by extension alone, and maps a
 * picture MIME type back to an extension. No file content is read. Every name-based lookup goes
 * through LowerExt, so extensions match regardless of case.
 */
#include "model/FileKinds.h"

#include <algorithm>

namespace {
// The extension with its dot, lower-cased; empty when the file name has no dot.
QString LowerExt(const QString& path) {
    // Both separators are checked, so either style of path works. lastIndexOf gives -1 when a
    // separator is missing.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the last separator belongs to a folder name. For example, "dir.x/track" has no
    // extension.
    if (dot < 0 || dot < slash) return {};
    return path.mid(dot).toLower();
}
} // namespace

QString FileKind(const QString& path) {
    struct Entry {
        const char* ext;
        const char* kind;
    };
    // Several extensions share one kind. The scan is linear and returns the first exact match.
    static constexpr Entry kKinds[] = {
        {".mp3", "mp3"},   {".mp2", "mp3"},  {".mp1", "mp3"}, {".kls", "mp3"}, {".mp+", "mpp"},
        {".mpc", "mpp"},   {".mpp", "mpp"},  {".ogg", "ogg"}, {".spx", "ogg"}, {".oga", "ogg"},
        {".ogv", "ogg"},   {".opus", "ogg"}, {".ape", "ape"}, {".mac", "ape"}, {".tak", "ape"},
        {".aac", "aac"},   {".ofr", "ofr"},  {".ofs", "ofr"}, {".wv", "wv"},   {".wp", "wv"},
        {".flac", "flac"}, {".fla", "flac"}, {".tta", "tta"}, {".m4a", "mp4"}, {".mp4", "mp4"},
        {".m4p", "mp4"},   {".m4b", "mp4"},  {".m4r", "mp4"}, {".m4v", "mp4"}, {".wma", "wma"},
        {".asf", "wma"},   {".wmv", "wma"},
    };
    const QString ext = LowerExt(path);
    if (ext.isEmpty()) return {};
    for (const Entry& e : kKinds)
        if (ext == QLatin1String(e.ext)) return QString::fromLatin1(e.kind);
    return {};
}

QString MimeOfFile(const QString& path) {
    const QString ext = LowerExt(path);
    // Only these four picture extensions are known; any other extension gives an empty string.
    if (ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg")) return QStringLiteral("image/jpeg");
    if (ext == QLatin1String(".gif")) return QStringLiteral("image/gif");
    if (ext == QLatin1String(".png")) return QStringLiteral("image/png");
    if (ext == QLatin1String(".bmp")) return QStringLiteral("image/bmp");
    return {};
}

// Only these exact lower-case strings match.
QString ExtOfMime(const QString& mime) {
    if (mime == QLatin1String("image/gif")) return QStringLiteral(".gif");
    if (mime == QLatin1String("image/bmp")) return QStringLiteral(".bmp");
    if (mime == QLatin1String("image/png")) return QStringLiteral(".png");
    // image/jpeg, image/jpg, image/pjpeg and anything unknown.
    return QStringLiteral(".jpg");
}
