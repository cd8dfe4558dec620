#pragma once
// The one way a music file is rewritten. The new content is built in a temporary file
// in the same folder (created exclusively under an unguessable name), flushed to disk,
// and only then put in place of the original:
//  - normally by rename(2), after giving the new file the original's permissions, owner
//    (where allowed) and extended attributes;
//  - for a file with more than one hard link, by copying the new content back over the
//    original, after the room for its new size has been reserved, so that every link
//    sees the new tags and a full disk fails before the original is touched.
// Any failure before the replacement leaves the original byte-identical and removes the
// temporary file.

#include <QFile>
#include <QString>
#include <functional>
#include <memory>

class TFileRewrite {
public:
    enum class Step { Create, Write, Flush, Reserve, Replace };
    // Test seam: a hook that returns true makes that step fail as a real I/O error would.
    using FaultHook = std::function<bool(Step)>;
    static void setFaultHook(FaultHook hook);

    explicit TFileRewrite(const QString& path);
    ~TFileRewrite();
    TFileRewrite(const TFileRewrite&) = delete;
    TFileRewrite& operator=(const TFileRewrite&) = delete;

    // Opens the original for reading and creates the temporary file beside it.
    bool open();
    // The original, open for reading (valid after open()).
    QFile& original() { return fOriginal; }
    qint64 originalSize() const { return fOriginalSize; }

    bool write(const QByteArray& bytes);
    // Copies a range of the original into the new file in blocks.
    bool copyFromOriginal(qint64 offset, qint64 length);
    // Copies the original from offset to its end.
    bool copyRestOfOriginal(qint64 offset) { return copyFromOriginal(offset, fOriginalSize - offset); }
    qint64 written() const { return fWritten; }

    // Flushes and puts the new content in place of the original.
    bool commit();
    // Drops the temporary file; the original stays as it was.
    void abort();

    QString errorString() const { return fError; }
    QString tempPath() const { return fTempPath; }

private:
    bool fail(const QString& text);
    bool injected(Step step);
    bool replaceByRename();
    bool copyBackOverOriginal();

    QString fPath;
    QString fTempPath;
    QFile fOriginal;
    QFile fTemp;
    qint64 fOriginalSize = 0;
    qint64 fWritten = 0;
    bool fOpen = false;
    bool fDone = false;
    QString fError;
};

// A fresh, exclusively created temporary file for a rewrite of the given file, in the
// system's temporary folder (else the file's own folder). The file exists, empty and
// owner-only, so the name cannot be taken by anyone else; the caller writes it and removes
// it. Empty when no temporary file could be created.
QString MakeTempName(const QString& path);
// Gives the owner write permission; false when the file is missing or cannot be changed.
bool ClearReadOnly(const QString& path);
