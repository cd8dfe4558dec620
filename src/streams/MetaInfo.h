#pragma once
// The per-file reader: opens a music file once, notes its size and modification time,
// reads the tag containers any file may carry at its start or end (APE, ID3v1, ID3v2) and
// runs the one stream parser that belongs to the file's kind. It only collects; the
// reading service turns what it found into a record.

#include "streams/formats/AACfmtInfo.h"
#include "streams/formats/MPPfmtInfo.h"
#include "streams/formats/MonkeyfmtInfo.h"
#include "streams/formats/OFRfmtInfo.h"
#include "streams/formats/TTAfmtInfo.h"
#include "streams/formats/WVfmtInfo.h"
#include "streams/mpeg/fmtMpg.h"
#include "tags/apev2/APEtag.h"
#include "tags/asf/WMAfmtInfo.h"
#include "tags/flac/fmtFLAC.h"
#include "tags/id3v1/ID3v1Tag.h"
#include "tags/id3v2/ID3v2.h"
#include "tags/mp4/MP4fmtInfo.h"
#include "tags/vorbis/fmtOgg.h"

#include <QString>

class QIODevice;

class TMetaInfo {
public:
    TMpgfmtInfo fMpg;
    TMPPfmtInfo fMpp;
    TOGGfmtInfo fOgg;
    TMonkeyfmtInfo fMon;
    TAACfmtInfo fAac;
    TWMAfmtInfo fWma;
    TMP4fmtInfo fMp4;
    TWVfmtInfo fWv;
    TFLACfmtInfo fFlac;
    TOFRfmtInfo fOfr;
    TTTAfmtInfo fTta;
    TID3v1Tag fID3;
    TID3v2Tag fID3v2;
    TAPEtag fAPE;
    qint64 fFileSize = -1;
    double fDate = 0; // days since 1899-12-30, local time; 0 when unknown
    QString fFilename;
    // The kind the parsers were chosen by ("mp3", "ogg", ...; empty for other files).
    QString fKind;
    // Where the audio of a file with head/tail tags starts, and how many tag bytes end it.
    qint64 fAudioStart = 0;
    qint64 fTailSize = 0;
    // Text of a reader's complaint about broken input (e.g. an impossible ID3v2 extended
    // header); that reader then counts as having found nothing. Empty when all went well.
    QString fReadError;

    TMetaInfo() = default;
    TMetaInfo(const TMetaInfo&) = delete;
    TMetaInfo& operator=(const TMetaInfo&) = delete;

    // Reads one file; the caller inspects the readers afterwards.
    void LoadFromFile(const QString& AFileName);
    // Reads an already opened file of the given kind.
    void LoadFromStream(QIODevice& AStream, const QString& typ);

private:
    void Reset();
    // Runs the readers on an open device; fKind, fFileSize and fDate are already set.
    void ReadContainers(QIODevice& AStream, const QString& typ);
};
