#pragma once
// The kind of a music file by its name, and the MIME type of a picture file by its name.

#include <QString>

// "mp3", "mpp", "ogg", "ape", "aac", "ofr", "wv", "flac", "tta", "mp4", "wma"; empty for
// names with no extension we read.
QString FileKind(const QString& path);
QString MimeOfFile(const QString& path);
QString ExtOfMime(const QString& mime);
