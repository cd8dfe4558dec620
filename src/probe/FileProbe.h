#pragma once
// The per-file reader: opens a music file once, notes its size and modification time,
// reads the tag containers any file may carry at its start or end (APE, ID3v1, ID3v2) and
// runs the one stream parser that belongs to the file's kind. It only collects; the
// reading service turns what it found into a record.

#include "formats/asf/AsfFile.h"
#include "formats/flac/FlacFile.h"
#include "formats/mp4/Mp4File.h"
#include "formats/ogg/OggFile.h"
#include "streams/AacStream.h"
#include "streams/MonkeyStream.h"
#include "streams/MpegStream.h"
#include "streams/MusepackStream.h"
#include "streams/OptimFrogStream.h"
#include "streams/TtaStream.h"
#include "streams/WavPackStream.h"
#include "tags/apev2/ApeTag.h"
#include "tags/id3v1/Id3v1Tag.h"
#include "tags/id3v2/Id3v2Tag.h"

#include <QString>

class QIODevice;

class TFileProbe {
public:
    TMpegStream fMpg;
    TMusepackStream fMpp;
    TOggFile fOgg;
    TMonkeyStream fMon;
    TAacStream fAac;
    TAsfFile fWma;
    TMp4File fMp4;
    TWavPackStream fWv;
    TFlacFile fFlac;
    TOptimFrogStream fOfr;
    TTtaStream fTta;
    TId3v1Tag fID3;
    TId3v2Tag fID3v2;
    TApeTag fAPE;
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

    TFileProbe() = default;
    TFileProbe(const TFileProbe&) = delete;
    TFileProbe& operator=(const TFileProbe&) = delete;

    // Reads one file; the caller inspects the readers afterwards.
    void LoadFromFile(const QString& AFileName);
    // Reads an already opened file of the given kind.
    void LoadFromStream(QIODevice& AStream, const QString& typ);

private:
    void Reset();
    // Runs the readers on an open device; fKind, fFileSize and fDate are already set.
    void ReadContainers(QIODevice& AStream, const QString& typ);
};
