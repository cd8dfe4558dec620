/*
 * Fills a TMetaInfo from a file or an open device. It clears the previous results, records the
 * size and modification time, and reads the APE, ID3v1 and ID3v2 tags. From those tags it works
 * out where the audio starts and how many tag bytes end the file, then passes the device to the
 * one format parser that matches the kind string. LoadFromFile opens the file and hands it to
 * LoadFromStream, which calls Reset again.
 */
#include "streams/MetaInfo.h"

#include "model/MetaData.h"
#include "model/TextHelpers.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <exception>

// Leaves fFilename and fKind alone, so the name LoadFromFile stores survives the second Reset
// inside LoadFromStream; fFileSize -1 marks the size as unknown.
void TMetaInfo::Reset() {
    fID3 = TID3v1Tag();
    fFileSize = -1;
    fDate = 0;
    fAudioStart = 0;
    fTailSize = 0;
    fReadError.clear();
}

void TMetaInfo::LoadFromFile(const QString& AFileName) {
    Reset();
    const QFileInfo info(AFileName);
    // A missing path or a directory leaves everything reset, with the size still -1.
    if (!info.exists() || info.isDir()) return;
    fFilename = AFileName;
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) return;
    // Too short to hold anything worth a look; the size is still known.
    if (file.size() <= 8) {
        fFileSize = file.size();
        fDate = DateTimeToDays(info.lastModified());
        return;
    }
    LoadFromStream(file, FileKind(AFileName));
}

void TMetaInfo::LoadFromStream(QIODevice& AStream, const QString& typ) {
    Reset();
    fKind = typ;
    fFileSize = AStream.size();
    if (auto* file = qobject_cast<QFile*>(&AStream)) {
        const QFileInfo info(*file);
        fDate = DateTimeToDays(info.lastModified());
        if (fFilename.isEmpty()) fFilename = file->fileName();
    }

    // The seek to 0 that follows puts the device back at the start for the ID3v2 reader, whatever
    // position these two readers leave.
    fAPE.LoadFromStream(AStream);
    fID3.LoadFromStream(AStream);
    AStream.seek(0);
    try {
        fID3v2.ReadFromFile(AStream);
    } catch (const std::exception& e) {
        // A tag we cannot walk is treated as absent for reading; writers re-read the file
        // and refuse to touch it, so nothing in it is lost.
        fID3v2.ResetData();
        fReadError = QString::fromLatin1(e.what());
    }

    // Example: a valid ID3v2 tag with FSize 4096 plus an ID3v1 tag gives fAudioStart 4096 and
    // fTailSize TID3v1Tag::kSize plus the APE total, if an APE tag is present.
    fAudioStart = fID3v2.FValid ? fID3v2.FSize : 0;
    fTailSize = (fID3.Ok() ? TID3v1Tag::kSize : 0) + (fAPE.FValid ? fAPE.FTotalSize : 0);

    AStream.seek(0);
    // The kind is compared exactly and case-sensitively; any other kind runs no parser, so only
    // the tags are filled.
    if (typ == QLatin1String("mp3"))
        fMpg.Locate(AStream, fAudioStart, fTailSize);
    else if (typ == QLatin1String("ogg"))
        fOgg.Locate(AStream);
    else if (typ == QLatin1String("mpp"))
        fMpp.Locate(AStream);
    else if (typ == QLatin1String("ape"))
        fMon.Locate(AStream, fTailSize);
    else if (typ == QLatin1String("aac"))
        fAac.Locate(AStream, fTailSize);
    else if (typ == QLatin1String("wv"))
        fWv.Locate(AStream, fTailSize);
    else if (typ == QLatin1String("flac"))
        fFlac.Locate(AStream, fTailSize);
    else if (typ == QLatin1String("ofr"))
        fOfr.Locate(AStream, fTailSize);
    else if (typ == QLatin1String("tta"))
        fTta.Locate(AStream, fTailSize);
    else if (typ == QLatin1String("wma"))
        fWma.Locate(AStream);
    else if (typ == QLatin1String("mp4"))
        fMp4.Locate(AStream);
}
