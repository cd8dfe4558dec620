#pragma once
// A document file written whole or not at all: an export or a playlist replaces an existing
// file through TFileRewrite (old or new content, never a torn one); a new file is created
// empty first, filled the same way, and removed again when the write fails or is abandoned.

#include "model/FileRewrite.h"

#include <QByteArray>
#include <QString>
#include <memory>

class TOutputFile {
public:
    TOutputFile() = default;
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Creates the missing folders above path too. False with Error() when it cannot be written.
    bool Open(const QString& path);
    bool Write(const QByteArray& bytes);
    // Puts the content in place. False with Error() when it failed (the old file is kept).
    bool Commit();
    // Drops what was written; an existing file keeps its content, a new one goes again.
    void Abort();
    bool IsOpen() const { return fRewrite != nullptr; }
    const QString& Path() const { return fPath; }
    const QString& Error() const { return fError; }

private:
    QString fPath;
    QString fError;
    std::unique_ptr<TFileRewrite> fRewrite;
    bool fCreated = false;
};
