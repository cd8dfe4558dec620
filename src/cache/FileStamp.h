#pragma once
// A file's state as the record cache compares it (defined in RecordCache.cpp).

#include <QString>
#include <QtGlobal>

// What the file system says of a file, and when it was asked (all times in nanoseconds since
// the epoch).
struct TFileStamp {
    qint64 Size = 0;
    qint64 MtimeNs = 0;
    qint64 CtimeNs = 0;
    quint64 Inode = 0;
    quint64 Device = 0;
    qint64 TakenNs = 0; // the clock just before the file was looked at
};

// Stamps a regular file (following symbolic links). False for anything else or a failure.
bool StampFile(const QString& path, TFileStamp& stamp);
// The wall clock in nanoseconds since the epoch.
qint64 WallClockNs();
