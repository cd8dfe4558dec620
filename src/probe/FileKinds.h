#pragma once
// The table of file kinds. One row per kind names how a file of that kind is recognised (its
// extensions), the parser that reads its stream, the tag of its own (Ogg, FLAC, MP4 and ASF
// files carry one; the others take ID3v1, ID3v2 and APEv2 tags at their start and end), and
// which of those head and tail tags each write mode gives it. Reading, writing, removing and
// the probe ask this table instead of testing kind names.

#include "model/FormatParser.h"

#include <QString>
#include <memory>

// Which containers a save writes into files that may carry ID3v1, ID3v2 and APEv2.
enum TWriteMode {
    wmID3v1 = 0,
    wmID3v2 = 1,
    wmAPEv2 = 2,
    wmID3v1v2 = 3,
    wmAPEv2ID3v1 = 4,
    wmAll = 5,
    wmAuto = 6,
};

// The tag a kind carries inside its own structure.
enum class TOwnTag : quint8 { None, Ogg, Flac, Mp4, Asf };

// The head or tail tag a kind without a tag of its own is given when it has none.
enum class THeadTail : quint8 { None, Id3v2, Ape };

struct TFileKind {
    const char* Name;       // "mp3", "ogg", ...: what the record and the CLI call the kind
    const char* Extensions; // lower-case, with dots, separated by spaces
    std::unique_ptr<TFormatParser> (*MakeParser)();
    TOwnTag OwnTag;
    const char* OwnTagName; // as the tag list shows it; empty for kinds without their own tag
    // What the automatic write mode creates in a file of this kind that has no tag which could
    // hold a change (it edits whatever ID3v1, ID3v2 and APEv2 tags the file already has).
    THeadTail Preferred;
    // Whether ID3v2 belongs in front of this kind (other readers accept it there); where it
    // does not, a mode that asks for ID3v2 gets APEv2 instead.
    bool Id3v2Allowed;
    // Whether ID3v1, ID3v2 and APEv2 tags are looked for at all (not inside MP4 or ASF files,
    // whose last bytes may spell "TAG" by chance).
    bool HeadTailTags;
};

// The kind of a file name by its extension (any case); null for names we do not read.
const TFileKind* KindOfPath(const QString& path);
// The kind of that name ("mp3"); null for an unknown name.
const TFileKind* KindNamed(const QString& name);
// The kind's name of a file name; empty for names we do not read.
QString FileKind(const QString& path);
// The kind the bytes at the start of the audio (after any ID3v2 tag) unmistakably belong to,
// by their signature; null when they show none we know (old Musepack streams have none, and
// MPEG audio is recognised only by its parser).
const TFileKind* KindOfContent(const QByteArray& start);

// The head and tail tags a save or a removal deals with.
struct TTagSet {
    bool Id3v1 = false;
    bool Id3v2 = false;
    bool Ape = false;
    // The automatic mode: the tag to create when the others cannot hold a change.
    THeadTail Fallback = THeadTail::None;
    QString Note; // what the table changed in what the mode asked for, to tell the user
};

// What a save in a write mode writes into a file of this kind, given the tags the file has.
// The automatic mode edits the tags that are there; a mode that names tags writes those (with
// APEv2 instead of ID3v2 where ID3v2 does not belong). Kinds with their own tag get none of
// these: their own tag is written whatever the mode.
TTagSet TagsToWrite(const TFileKind& kind, int writeMode, bool hasId3v1, bool hasId3v2, bool hasApeText);
// What a removal in a write mode removes from a file of this kind (besides its own tag).
TTagSet TagsToRemove(const TFileKind& kind, int writeMode);
