#pragma once
// The APE tag (version 1000 or 2000) at the end of a file. The tail of a file may hold, from
// the end backwards: an ID3v1 tag, a Lyrics3v2 block and the APE tag, in either order of the
// last two; LocateTail() finds them so that a writer can rebuild the tail as
// [APE tag][Lyrics3v2][ID3v1].
//
// Every item is kept as read (key as spelled, flags, value bytes) and rendered back
// unchanged unless an edit touched it; an edited item keeps its place, key and flags.
// Several values of one item (separated by zero bytes) stay several values. Binary
// "Cover Art (...)" items are the tag's pictures; other binary items are carried along.
// Record keys map onto item keys through TApeKeyTable. An APEv1 tag is read with its 8-bit
// texts and rendered as APEv2.

#include "model/MetaData.h"
#include "model/TagContainer.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

class TApeTag final : public TTagContainer {
public:
    // One item as stored: key, flags, value bytes (UTF-8 text, or binary).
    struct TItem {
        QByteArray Key;
        quint32 Flags = 0;
        QByteArray Value;
    };

    // A byte range of the file; empty when the structure is not there.
    struct TSpan {
        qint64 Start = 0;
        qint64 Length = 0;
        bool IsPresent() const { return Length > 0; }
        qint64 End() const { return Start + Length; }
    };

    // The structures at the end of a file.
    struct TTailLayout {
        qint64 FileSize = 0;
        TSpan Ape; // header (when really there) through footer
        bool ApeHasHeader = false;
        bool ApeDamaged = false; // sizes that reach outside the room the tag can have
        QString ApeProblem;      // why, when damaged
        TSpan Lyrics3;           // "LYRICSBEGIN" through "LYRICS200"
        TSpan Id3v1;             // the last 128 bytes
        // Where the audio ends: the first byte of the first of these structures.
        qint64 TailStart = 0;
    };

    // Finds the tail structures. headEnd: where a tag at the start of the file (ID3v2) ends;
    // an APE tag reaching into it is damaged.
    static TTailLayout LocateTail(QIODevice& stream, qint64 headEnd = 0);

    // Reads the tag at the end of the device; true when one was found (it may be damaged).
    bool Read(QIODevice& stream, qint64 headEnd = 0);
    // Reads a tag image as Render() gives it (header optional, footer last).
    bool Parse(const QByteArray& tag);

    // A tag was found (or has been parsed).
    bool IsValid() const { return fValid; }
    // 1000 or 2000 as read; 2000 for a new tag.
    int Version() const { return fVersion; }
    // Bytes the tag occupies in the file, header included; 0 without a tag.
    qint64 TotalSize() const { return fLayout.Ape.Length; }
    // Where the tag and its neighbours lie in the file read last.
    const TTailLayout& Layout() const { return fLayout; }
    // The tag holds nothing but ReplayGain values: no other text item, no picture.
    bool IsGainOnly() const;
    static bool IsReplayGainKey(const QString& key);
    // The items in their order.
    const QList<TItem>& Items() const { return fItems; }

    QList<TTagField> Fields() const override;
    bool SetValues(const QString& key, const QStringList& values, QString* why) override;
    QList<TEmbeddedArt> Pictures() const override;
    bool SetPictures(const QList<TEmbeddedArt>& pictures, QString* why) override;
    void Clear() override;
    bool IsDamaged() const override { return fDamaged; }
    // Why the tag counts as damaged; empty otherwise.
    const QString& Problem() const { return fProblem; }

    // The complete tag (header, items, footer) as APEv2. False with a reason for a damaged
    // tag or one too large for its size fields.
    bool Render(QByteArray& out, QString* why) const;

private:
    void reset();
    void parseItems(const QByteArray& items, quint32 count);
    void setDamaged(const QString& why);
    // The text of an item, values split at zero bytes.
    QStringList textValues(const TItem& item) const;
    bool isText(const TItem& item) const;
    bool isPicture(const TItem& item) const;
    // The first item and every further item the record key is read from.
    QList<int> itemsOf(const QString& recordKey) const;
    bool setNumberOrTotal(const QString& key, const QStringList& values);
    void replaceItems(const QList<int>& indexes, const QByteArray& apeKey, const QStringList& values);

    QList<TItem> fItems;
    TTailLayout fLayout;
    int fVersion = 2000;
    bool fValid = false;
    bool fDamaged = false;
    QString fProblem;
};
