#pragma once
// The MIME type of a picture file by its name, and the file extension of a picture's MIME type.

#include <QString>

QString MimeOfFile(const QString& path);
QString ExtOfMime(const QString& mime);
