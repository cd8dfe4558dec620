#pragma once
// The per-file probe: opens a music file once, notes its size and modification time, reads
// the tag containers any file may carry at its start or end (ID3v2; APEv2, Lyrics3v2, ID3v1),
// decides the file's kind (by its name, unless its content plainly belongs to another kind)
// and runs the one parser the kind table names for it. It only collects; the reading service
// turns what it found into a record, the writing service edits what it found.

#include "model/FileWriteLock.h"
#include "probe/FileKinds.h"
#include "tags/apev2/ApeTag.h"
#include "tags/id3v1/Id3v1Tag.h"
#include "tags/id3v2/Id3v2Tag.h"

#include <QString>
#include <memory>

class QIODevice;

// Why a path cannot be read or written as a music file without opening it (so a FIFO never
// blocks): the system's reason when it cannot be looked at, "is a folder", or "is not a
// regular file" for FIFOs, devices and sockets. Empty for a regular file.
QString FileUseProblem(const QString& path);

// Whether a regular file's content is music of a kind we read, whatever its name says: an ID3v2
// tag at its start, another kind's signature, or MPEG audio the parser recognises. For commands
// that write other files (pictures, exports) and must never put them over music.
bool HoldsMusic(const QString& path);

class TFileProbe {
public:
    TFileProbe() = default;
    TFileProbe(const TFileProbe&) = delete;
    TFileProbe& operator=(const TFileProbe&) = delete;

    // Reads one file; the caller inspects what was found afterwards.
    void LoadFromFile(const QString& fileName);
    // Reads an already opened file of the given kind (a kind name of the table).
    void LoadFromStream(QIODevice& stream, const QString& kind);
    // Reads a file that is about to be written: false with a reason when it is no regular file,
    // not of a kind we write, or its content is not music of that kind (empty, text, damaged
    // beyond recognition) — such a file is left alone.
    bool LoadForWriting(const QString& fileName, QString* why);

    // The file's name; empty for a missing file or a folder.
    const QString& FileName() const { return fFileName; }
    // Bytes in the file; -1 when it could not be opened.
    qint64 FileSize() const { return fFileSize; }
    // The file as it was read (identity, size, times); not valid for a stream.
    const TFileStamp& Stamp() const { return fStamp; }
    // Modification time in days since 1899-12-30, local time; 0 when unknown.
    double Date() const { return fDate; }
    // The kind the parser was chosen by; null for other files.
    const TFileKind* Kind() const { return fKind; }
    QString KindName() const { return fKind ? QString::fromLatin1(fKind->Name) : QString(); }
    // The content showed another kind than the file's name (an MP4 file named ".mp3").
    bool KindFromContent() const { return fKindFromContent; }
    // Where the audio of a file with head and tail tags starts, and how many tag bytes end it.
    const TTagBounds& Bounds() const { return fBounds; }
    // A reader's complaint about broken input (a damaged ID3v2 tag, shown as far as it could
    // be read and never written). Empty when all went well.
    const QString& ReadError() const { return fReadError; }

    const TId3v1Tag& Id3v1() const { return fId3v1; }
    const TId3v2Tag& Id3v2() const { return fId3v2; }
    const TApeTag& Ape() const { return fApe; }
    // The writers edit what was read.
    TId3v1Tag& Id3v1() { return fId3v1; }
    TId3v2Tag& Id3v2() { return fId3v2; }
    TApeTag& Ape() { return fApe; }

    // Bytes of all ID3v2 tags at the start of the file, one after the other (a file may carry a
    // repeated tag); 0 when there is none.
    qint64 HeadTagsSize() const { return fHeadTagsSize; }
    // An ID3v2 tag at the start claims more bytes than the file holds. Any tag appended to such
    // a file would give it those bytes, and the audio would then lie inside the tag.
    bool HeadTagPastEnd() const { return fHeadTagPastEnd; }
    // Where the tags at the end lie: APEv2, Lyrics3v2, ID3v1, and where the audio ends.
    const TApeTag::TTailLayout& Tail() const { return fTail; }
    // Bytes of the file, read again from disk.
    QByteArray ReadRange(qint64 offset, qint64 length) const;

    // The kind's parser after a read; null for other files.
    const TFormatParser* Parser() const { return fParser.get(); }
    TFormatParser* EditableParser() { return fParser.get(); }
    // The format's own tag when the file has one; null otherwise.
    const TTagContainer* OwnTag() const;
    // The parser as its own class, for the formats with their own tag; null when the file is
    // of another kind.
    template <class T> T* As() { return dynamic_cast<T*>(fParser.get()); }
    template <class T> const T* As() const { return dynamic_cast<const T*>(fParser.get()); }
    // The stream's properties; nothing when there is no stream to describe.
    std::optional<TAudioProperties> Properties() const;

private:
    void reset();
    // Runs the readers on an open device; the kind, size and date are already set.
    void readContainers(QIODevice& stream);

    TId3v1Tag fId3v1;
    TId3v2Tag fId3v2;
    TApeTag fApe;
    std::unique_ptr<TFormatParser> fParser;
    const TFileKind* fKind = nullptr;
    qint64 fFileSize = -1;
    TFileStamp fStamp;
    double fDate = 0;
    QString fFileName;
    TTagBounds fBounds;
    qint64 fHeadTagsSize = 0;
    bool fHeadTagPastEnd = false;
    TApeTag::TTailLayout fTail;
    bool fKindFromContent = false;
    bool fRegular = false;
    QString fReadError;
};
