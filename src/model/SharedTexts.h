#pragma once
// One copy of the texts many records hold alike. A library's records repeat the same field
// keys, the same codec, mode and tag summaries and, within an album, the same artist, album,
// genre and year; a QString shares its characters when copied, so handing every record the
// pool's copy of such a text leaves one allocation where there were thousands.
//
// The pool is process-wide and safe to use from the reading threads at once. It keeps what it
// holds for the life of the process, so it takes only short texts and stops growing at a
// fixed size; a text it does not take stays the record's own. Each thread also remembers the
// copies it met, so that the texts of file after file are found without a lock.

#include <QString>
#include <QStringView>

class TMetaData;

// Texts longer than this are never pooled.
constexpr qsizetype kMaxSharedTextLength = 64;

// Replaces a record's keys, short values and property texts with the pool's copies and trims
// its field list to its size. Values that are seldom alike (titles, lyrics, comments of any
// length) stay the record's own.
void ShareRecordTexts(TMetaData& record);

// Whether the values of a field are kept as each record's own (ShareRecordTexts leaves them).
bool IsOwnValueKey(QStringView key);

// The pool's copy of a text known by an encoding of it (bytes that only this text encodes
// so, as the record cache stores texts): make(bytes) builds the text when this thread has not
// met those bytes yet. The text must be non-empty and at most kMaxSharedTextLength long.
using TTextMaker = QString (*)(const char* bytes, qsizetype size);
QString SharedTextOfEncoding(const char* bytes, qsizetype size, TTextMaker make);
