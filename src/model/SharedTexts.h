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

// The pool's copy of a text known by an encoding of it (bytes that only this text encodes so,
// as the record cache stores texts): make() builds the text when this thread has not met
// those bytes yet. Texts that are empty or longer than kMaxSharedTextLength stay as made.
template <class Make> QString SharedTextOfEncoding(const char* bytes, qsizetype size, Make make);

// What SharedTextOfEncoding is made of: the text this thread met as these bytes (hash: theirs,
// for the second call), and a made text pooled and remembered as met under them.
const QString* MetEncodedText(const char* bytes, qsizetype size, quint64* hash);
QString KeepEncodedText(const char* bytes, qsizetype size, quint64 hash, QString text);

template <class Make> QString SharedTextOfEncoding(const char* bytes, qsizetype size, Make make) {
    quint64 hash = 0;
    if (const QString* known = MetEncodedText(bytes, size, &hash)) return *known;
    return KeepEncodedText(bytes, size, hash, make());
}
