#pragma once
// Files the program reads as input (pictures, JSON batches, playlists, CUE sheets, text files,
// scripts, language and settings files). A name the user gives may be a FIFO that never
// answers, a device that never ends or a sparse file of many gigabytes: each is opened without
// blocking, taken only when the opened descriptor is a regular file, and read only up to a
// bound, so that such a name costs an error message and never a hang or the machine's memory.

#include <QByteArray>
#include <QString>

// Bounds on what is read of one input file.
namespace InputLimit {
constexpr qint64 kPicture = qint64(64) << 20; // a cover picture
constexpr qint64 kText = qint64(64) << 20;    // a text file for the generator, a playlist
constexpr qint64 kBatch = qint64(256) << 20;  // a JSON batch of edits
constexpr qint64 kScript = qint64(1) << 20;   // export and transform scripts, CUE sheets
constexpr qint64 kSettings = qint64(8) << 20; // settings and language files
} // namespace InputLimit

struct TInputFile {
    QByteArray Bytes;
    QString Problem; // why nothing was read ("is not a regular file", "too large …", errno text)
    int Error = 0;   // the errno of a failed open or read, else 0
    bool Ok() const { return Problem.isEmpty(); }
};

// Reads the whole regular file at path, refusing anything else and anything above maxBytes.
TInputFile ReadInputFile(const QString& path, qint64 maxBytes);

// Reads an open descriptor (standard input) to its end, refusing more than maxBytes; the
// descriptor may be a pipe, so it is waited on.
TInputFile ReadInputStream(int fd, qint64 maxBytes);
