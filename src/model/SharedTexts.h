#pragma once
// One copy of the texts many records hold alike. A library's records repeat the same field
// keys, the same codec, mode and tag summaries and, within an album, the same artist, album,
// genre and year; a QString shares its characters when copied, so handing every record the
// pool's copy of such a text leaves one allocation where there were thousands.
//
// The pool is process-wide and safe to use from the reading threads at once. It keeps what it
// holds for the life of the process, so it takes only short texts and stops growing at a
// fixed size; a text it does not take stays the record's own.

#include <QString>

class TMetaData;

// Replaces a record's keys, short values and property texts with the pool's copies and trims
// its field list to its size. Values that are seldom alike (titles, lyrics, comments of any
// length) stay the record's own.
void ShareRecordTexts(TMetaData& record);
