#pragma once
// The one place where a music file becomes a record.

#include "model/MetaData.h"

// Which of ID3v1, ID3v2 and APE feeds the fields of files that may carry all three.
enum TReadMode { rmID3v1 = 0, rmID3v2 = 1, rmAPE = 2 };

// The process-wide read mode (default ID3v2); read once per ReadMetaData call.
int ReadMode();
void SetReadMode(int mode);
// "id3v1", "id3v2", "ape" (any case) → the mode; -1 for anything else.
int ReadModeFromName(const QString& name);

class TFileProbe;

// Fills a record from what a probe found, under a read mode (a TReadMode).
void ReadIntoRecord(const TFileProbe& probe, int readMode, bool withPictures, TMetaData& record);

// Reads a file into a new record. An empty fn gives a placeholder record without touching any
// file; a file that cannot be opened gives Size -1 and no fields. Pictures are loaded only
// when asked for (the cover summary field is always there).
TMetaData ReadMetaData(const QString& fn, bool withPictures = false);
