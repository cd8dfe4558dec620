#pragma once
// Display forms of durations, file sizes and file dates.

#include <QString>

QString FormatDuration(qint32 milliseconds);
QString FormatSize(qint64 bytes);
// A file date (days since 1899-12-30, local time) in the locale's short date and long time
// without the time zone; empty for 0.
QString FormatFileDate(double days);
