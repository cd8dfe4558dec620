#pragma once
// Puts the edited tags of one file in place in one step. A music file is laid out as
//   [ID3v2 tags][the format's own structure, or the audio][APEv2 tag][Lyrics3v2][ID3v1 tag]
// and a save changes some of these parts. All changed parts go into one new copy of the file
// that replaces the original at once, so the file is always either the old or the new one.
// Only a change that leaves every size as it was — a tag that fits its old room exactly — is
// made in place, as one write of that region.

#include "model/FileWriteLock.h"

#include <QByteArray>
#include <QString>

class TFileProbe;
class TFormatParser;

struct TTagFileEdit {
    // The first HeadEnd bytes (the ID3v2 tag, or every ID3v2 tag at the start): replaced by
    // Head (empty: removed), else copied. HeadEnd is 0 when a new tag goes in front.
    bool ReplaceHead = false;
    qint64 HeadEnd = 0;
    QByteArray Head;
    // The format's own structure with its edited tag; null: copied.
    const TFormatParser* Own = nullptr;
    // The APEv2 tag and the ID3v1 tag at the end: replaced (empty: removed), else copied.
    bool ReplaceApe = false;
    QByteArray Ape;
    bool ReplaceId3v1 = false;
    QByteArray Id3v1;
};

// Written, or Failed with a reason and the file unchanged. Changed (nothing written) when the
// file is no longer the one the probe read: another program changed or replaced it since; the
// caller reads it again and makes its change anew. Callers hold the file's TFileWriteLock from
// before the probe read it, so that our own writers never meet here. allowReadOnly: write a
// read-only file too (it stays read-only).
TWriteOutcome WriteTagFile(const TFileProbe& probe, const TTagFileEdit& edit, bool allowReadOnly,
                           QString* error);
