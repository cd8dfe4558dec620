#pragma once
// Display forms of durations and file sizes.

#include <QString>

QString FormatDuration(qint32 milliseconds);
QString FormatSize(qint64 bytes);
