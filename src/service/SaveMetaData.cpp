#include "service/SaveMetaData.h"

#include "formats/asf/AsfFile.h"
#include "formats/flac/FlacFile.h"
#include "formats/mp4/Mp4File.h"
#include "formats/ogg/OggFile.h"
#include "model/FileRewrite.h"
#include "model/Genres.h"
#include "model/TextEdit.h"
#include "probe/FileKinds.h"
#include "probe/FileProbe.h"
#include "service/CoverArt.h"
#include "service/ReadMetaData.h"
#include "service/ServiceOptions.h"
#include "tags/id3v2/Id3v2AtStart.h"

#include <QFile>
#include <QMutex>
#include <QStringList>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

QMutex& recorderLock() {
    static QMutex lock;
    return lock;
}
TUndoRecorder& recorder() {
    static TUndoRecorder r;
    return r;
}

// Access and modification times of a file, to put back after a write.
struct TFileTimes {
    bool ok = false;
    timespec times[2]{}; // access, modification
};

TFileTimes takeTimes(const QString& path) {
    TFileTimes t;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        t.times[0] = st.st_atim;
        t.times[1] = st.st_mtim;
        t.ok = true;
    }
    return t;
}

void restoreTimes(const QString& path, const TFileTimes& t) {
    if (t.ok) ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t.times, 0);
}

// Record key, ID3v2 frame, APEv2 item, Vorbis comment, in the order they are written.
struct TMapping {
    const char* key;
    const char* id3v2;
    const char* ape;
    const char* vorbis;
};
constexpr TMapping kMapping[] = {
    {"TITLE", "TIT2", "Title", "TITLE"},
    {"ARTIST", "TPE1", "Artist", "ARTIST"},
    {"ALBUMARTIST", "TPE2", nullptr, nullptr}, // native name from the VorbisBand setting
    {"ALBUM", "TALB", "Album", "ALBUM"},
    {"YEAR", "TDRC", "Year", "DATE"},
    {"TRACK", "TRCK", "Track", nullptr},
    {"DISC", "TPOS", "DiscNumber", nullptr},
    {"COMMENT", "COMM", "Comment", "COMMENT"},
    {"GENRE", "TCON", "Genre", "GENRE"},
    {"PUBLISHER", "TPUB", "Publisher", "ORGANIZATION"},
    {"BPM", "TBPM", "Bpm", "BPM"},
    {"COMPOSER", "TCOM", "Composer", "COMPOSER"},
    {"ENCODEDBY", "TENC", "ENCODEDBY", "ENCODEDBY"},
    {"ORIGARTIST", "TOPE", "OrigArtist", "ORIGARTIST"},
    {"COPYRIGHT", "TCOP", "Copyright", "COPYRIGHT"},
    {"WWW", "WXXX", "WWW", "LOCATION"},
    {"LYRICS", "USLT", "unsyncedlyrics", "LYRICS"},
    {"CONTENTGROUP", "TIT1", "CONTENTGROUP", "CONTENTGROUP"},
    {"COMPILATION", "TCMP", "COMPILATION", "COMPILATION"},
    {"CONDUCTOR", "TPE3", "CONDUCTOR", "CONDUCTOR"},
    {"REMIXEDBY", "TPE4", "REMIXEDBY", "REMIXEDBY"},
    {"LYRICIST", "TEXT", "LYRICIST", "LYRICIST"},
    {"ISRC", "TSRC", "ISRC", "ISRC"},
    {"SUBTITLE", "TIT3", "SUBTITLE", "SUBTITLE"},
};

const QStringList& albumArtistNames() {
    static const QStringList names = {QStringLiteral("ALBUMARTIST"), QStringLiteral("ALBUM ARTIST"),
                                      QStringLiteral("BAND"), QStringLiteral("ENSEMBLE")};
    return names;
}

QString word(const QString& text, int n) {
    return ExtractWord(n, text, QStringLiteral("/"));
}

// Every item of that name, not only the first.
void removeAllVorbis(TVorbisComments& v, const QString& name) {
    for (int i = v.GetIndexOf(name); i >= 0; i = v.GetIndexOf(name)) v.DeleteI(i);
}

void setVorbisFields(TVorbisComments& v, const TMetaData& r, const QString& band) {
    for (const TMapping& m : kMapping) {
        const QString value = r.GetField(QLatin1String(m.key));
        const QString key = QLatin1String(m.key);
        if (key == QLatin1String("ALBUMARTIST")) {
            for (const QString& n : albumArtistNames()) v.SetField(n, {});
            v.SetField(band, value);
        } else if (key == QLatin1String("TRACK")) {
            v.SetField(QStringLiteral("TRACKNUMBER"), word(value, 1));
            v.SetField(QStringLiteral("TOTALTRACKS"), word(value, 2));
            v.SetField(QStringLiteral("TRACKTOTAL"), {});
        } else if (key == QLatin1String("DISC")) {
            v.SetField(QStringLiteral("DISCNUMBER"), word(value, 1));
            v.SetField(QStringLiteral("TOTALDISCS"), word(value, 2));
            v.SetField(QStringLiteral("DISC"), {});
            v.SetField(QStringLiteral("DISCTOTAL"), {});
        } else {
            // The names reading maps onto the same key go, so that the new value is the one read back.
            if (key == QLatin1String("COMMENT")) v.SetField(QStringLiteral("DESCRIPTION"), {});
            if (key == QLatin1String("PUBLISHER")) v.SetField(QStringLiteral("PUBLISHER"), {});
            if (key == QLatin1String("ENCODEDBY")) v.SetField(QStringLiteral("ENCODER"), {});
            if (key == QLatin1String("WWW")) v.SetField(QStringLiteral("WWW"), {});
            v.SetField(QLatin1String(m.vorbis), value);
        }
    }
}

void setApeFields(TApeTag& ape, const TMetaData& r, const QString& band) {
    for (const TMapping& m : kMapping) {
        const QString value = r.GetField(QLatin1String(m.key));
        if (QLatin1String(m.key) == QLatin1String("ALBUMARTIST")) {
            for (const QString& n : albumArtistNames()) ape.SetField(n, {});
            ape.SetField(band, value);
            continue;
        }
        if (QLatin1String(m.key) == QLatin1String("LYRICS")) ape.SetField(QStringLiteral("LYRICS"), {});
        ape.SetField(QLatin1String(m.ape), value);
    }
    // Totals travel inside Track and DiscNumber.
    ape.SetField(QStringLiteral("TOTALTRACKS"), {});
    ape.SetField(QStringLiteral("TOTALDISCS"), {});
}

// Record keys handed to the ASF and MP4 setters, which know their native names.
void setKeyedFields(const TMetaData& r, const std::function<void(const QString&, const QString&)>& set) {
    for (const TMapping& m : kMapping) set(QLatin1String(m.key), r.GetField(QLatin1String(m.key)));
}

void setOggPictures(TVorbisComments& v, const TMetaData& r, int form) {
    removeAllVorbis(v, QStringLiteral("METADATA_BLOCK_PICTURE"));
    removeAllVorbis(v, QStringLiteral("COVERART"));
    removeAllVorbis(v, QStringLiteral("COVERARTMIME"));
    if (r.Pictures.isEmpty()) return;
    // Ogg comments carry one picture only.
    TEmbeddedArt art = r.Pictures.first().CreateCopy();
    if (form == 0) {
        v.SetField(QStringLiteral("COVERARTMIME"), art.MIME);
        v.SetField(QStringLiteral("COVERART"), QString::fromLatin1(art.PData.toBase64()));
    } else {
        art.PType = 3;
        v.SetField(QStringLiteral("METADATA_BLOCK_PICTURE"),
                   QString::fromLatin1(FlacPictureToBytes(art).toBase64()));
    }
}

int genreIndex(const QString& genre) {
    const QString upper = genre.toUpper();
    const QStringList& list = GenreList();
    int found = 255;
    for (int i = 0; i < list.size() && i < 148; ++i)
        if (list[i].toUpper() == upper) found = i;
    return found;
}

// Collects the outcome of every writer that ran.
struct TOutcome {
    int ran = 0;
    QStringList failures;
    void add(const char* container, bool ok, const QString& why) {
        ++ran;
        if (!ok)
            failures << QStringLiteral("%1: %2").arg(QLatin1String(container),
                                                     why.isEmpty() ? QStringLiteral("write failed") : why);
    }
};

// The name a failure of a format's own tag writer is reported under.
const char* ownTagLabel(TOwnTag tag) {
    switch (tag) {
    case TOwnTag::Ogg:
        return "Ogg";
    case TOwnTag::Flac:
        return "FLAC";
    case TOwnTag::Mp4:
        return "MP4";
    case TOwnTag::Asf:
        return "ASF";
    case TOwnTag::None:
        break;
    }
    return "";
}

bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

} // namespace

void SetUndoRecorder(TUndoRecorder r) {
    QMutexLocker locker(&recorderLock());
    recorder() = std::move(r);
}

bool SaveMetaData(const QString& Filename, int mode, TMetaData& ID3I, bool notag, bool nopix, QString* error,
                  int writeMode) {
    const TServiceOptions opt = ServiceOptions();
    const int wm = writeMode < 0 ? opt.WriteMode : writeMode;
    const TFileKind* kind = KindOfPath(Filename);
    if (!kind)
        return fail(error, QStringLiteral("%1 is not a music file type that takes tags").arg(Filename));
    if (!ClearReadOnly(Filename)) return fail(error, QStringLiteral("Cannot make %1 writable").arg(Filename));
    const TFileTimes times = opt.KeepDate ? takeTimes(Filename) : TFileTimes();

    TUndoRecorder record;
    {
        QMutexLocker locker(&recorderLock());
        record = recorder();
    }
    if (record) record(ReadMetaData(Filename, 0, false));

    // Totals merge: TRACK and DISC carry n/N from here on.
    for (const auto& [key, total] : {std::pair{"TRACK", "TOTALTRACKS"}, std::pair{"DISC", "TOTALDISCS"}}) {
        const QString t = ID3I.GetField(QLatin1String(total));
        if (!t.isEmpty())
            ID3I.SetField(QLatin1String(key), ID3I.GetField(QLatin1String(key)) + QLatin1Char('/') + t);
    }
    ID3I.Delete(QStringLiteral("TOTALTRACKS"));
    ID3I.Delete(QStringLiteral("TOTALDISCS"));
    ID3I.Delete(QStringLiteral("@COVER@"));

    if (!ID3I.Pictures.isEmpty() && CoverMode() != 0) ReencodePictures(ID3I);

    TFileProbe probe;
    probe.LoadFromFile(Filename);
    if (probe.FileSize() < 0) return fail(error, QStringLiteral("Cannot read %1").arg(Filename));

    TOutcome out;
    QString why;
    const TApeTag& oldApe = probe.Ape();
    const TTagSet tags = TagsToWrite(*kind, wm, probe.Id3v1().Ok(), oldApe.FValid && !oldApe.FGain);
    if (tags.Id3v1 && !notag) {
        TId3v1Tag& t = probe.Id3v1();
        t.SetTitle(ID3I.GetField(QStringLiteral("TITLE")));
        t.SetArtist(ID3I.GetField(QStringLiteral("ARTIST")));
        t.SetAlbum(ID3I.GetField(QStringLiteral("ALBUM")));
        t.SetYear(ID3I.GetField(QStringLiteral("YEAR")));
        t.SetComment(ID3I.GetField(QStringLiteral("COMMENT")));
        bool ok = false;
        const uint track = word(ID3I.GetField(QStringLiteral("TRACK")), 1).toUInt(&ok);
        t.SetTrack(ok ? track : 0);
        t.SetGenreID(genreIndex(ID3I.GetField(QStringLiteral("GENRE"))));
        why.clear();
        out.add("ID3v1", t.SaveToFile(Filename, &why), why);
    }
    if (tags.Id3v2) {
        TId3v2Tag& t = probe.Id3v2();
        // 8-bit text where the code page holds it; text it lacks is written in Unicode.
        if (mode == kSaveRestore)
            t.SetTextPolicy(ID3I.utf ? TId3v2TextPolicy::Unicode : TId3v2TextPolicy::EightBit);
        else if (opt.ID3v2Unicode == 0)
            t.SetTextPolicy(TId3v2TextPolicy::EightBit);
        else if (opt.ID3v2Unicode == 2)
            t.SetTextPolicy(TId3v2TextPolicy::Unicode);
        else
            t.SetTextPolicy(TId3v2TextPolicy::AsFound);
        QStringList refused;
        const auto set = [&t, &refused](const QString& key, const QString& value) {
            QString reason;
            if (!t.SetValues(key, value.isEmpty() ? QStringList() : QStringList{value}, &reason))
                refused << reason;
        };
        if (!notag) {
            for (const TMapping& m : kMapping) {
                const QString key = QLatin1String(m.key), value = ID3I.GetField(key);
                // TRACK and DISC carry n/N here; the tag holds number and total as two keys.
                if (key == QLatin1String("TRACK") || key == QLatin1String("DISC")) {
                    set(key == QLatin1String("TRACK") ? QStringLiteral("TOTALTRACKS")
                                                      : QStringLiteral("TOTALDISCS"),
                        word(value, 2));
                    set(key, word(value, 1));
                } else {
                    set(key, value);
                }
            }
        }
        if (!nopix) {
            QString reason;
            if (!t.SetPictures(ID3I.Pictures, &reason)) refused << reason;
        }
        why.clear();
        if (refused.isEmpty())
            out.add("ID3v2", WriteID3v2AtStart(Filename, t, &why), why);
        else
            out.add("ID3v2", false, refused.join(QStringLiteral("; ")));
    }
    if (tags.Ape) {
        TApeTag& t = probe.Ape();
        if (!notag) setApeFields(t, ID3I, opt.VorbisBand);
        if (!nopix) {
            t.Pictures = ID3I.Pictures;
            t.PictureCount = int(t.Pictures.size());
            t.PictureUpdated = true;
        }
        why.clear();
        out.add("APEv2", t.SaveToFile(Filename, &why), why);
    }
    if (kind->OwnTag != TOwnTag::None && !probe.Parser())
        return fail(error, QStringLiteral("%1: %2 is too short to be a music file")
                               .arg(QLatin1String(ownTagLabel(kind->OwnTag)), Filename));
    switch (kind->OwnTag) {
    case TOwnTag::Asf: {
        TAsfFile& t = *probe.As<TAsfFile>();
        if (!notag) {
            setKeyedFields(ID3I, [&t](const QString& k, const QString& v) { t.SetField(k, v); });
            t.SetField(QStringLiteral("_TRACK"), ID3I.GetField(QStringLiteral("TRACK")));
        }
        if (!nopix) {
            t.Pictures = ID3I.Pictures;
            t.PictureCount = int(t.Pictures.size());
            t.PictureUpdated = true;
        }
        why.clear();
        out.add("ASF", t.SaveToFile(Filename, &why), why);
        break;
    }
    case TOwnTag::Mp4: {
        TMp4File& t = *probe.As<TMp4File>();
        if (!notag) setKeyedFields(ID3I, [&t](const QString& k, const QString& v) { t.SetField(k, v); });
        if (!nopix) {
            t.Pictures = ID3I.Pictures;
            t.PictureUpdated = true;
        }
        why.clear();
        out.add("MP4", t.SaveToFile(Filename, &why), why);
        break;
    }
    case TOwnTag::Ogg: {
        TOggFile& ogg = *probe.As<TOggFile>();
        TVorbisComments& v = ogg.Vorbis();
        if (!notag) setVorbisFields(v, ID3I, opt.VorbisBand);
        if (!nopix) setOggPictures(v, ID3I, opt.VorbisCover);
        why.clear();
        out.add("Ogg", ogg.SaveToFile(Filename, &why), why);
        break;
    }
    case TOwnTag::Flac: {
        TFlacFile& t = *probe.As<TFlacFile>();
        if (!notag) setVorbisFields(t.Vorbis(), ID3I, opt.VorbisBand);
        if (!nopix) {
            t.Pictures = ID3I.Pictures;
            t.PictureCount = qint32(t.Pictures.size());
            t.PictureUpdated = true;
        }
        why.clear();
        out.add("FLAC", t.SaveToFile(Filename, &why), why);
        break;
    }
    case TOwnTag::None:
        break;
    }

    restoreTimes(Filename, times);
    if (out.ran == 0)
        return fail(
            error,
            QStringLiteral("No tag of %1 is written in write mode %2").arg(Filename, WriteModeName(wm)));
    if (!out.failures.isEmpty()) return fail(error, out.failures.join(QStringLiteral("; ")));
    return true;
}

bool RemoveTagsFromFile(const QString& Filename, QString* error, int writeMode, TMetaData* reread) {
    const TServiceOptions opt = ServiceOptions();
    const int wm = writeMode < 0 ? opt.WriteMode : writeMode;
    const TFileKind* kind = KindOfPath(Filename);
    if (!kind)
        return fail(error, QStringLiteral("%1 is not a music file type that takes tags").arg(Filename));
    if (!QFile::exists(Filename)) return fail(error, QStringLiteral("%1 does not exist").arg(Filename));
    const TFileTimes times = opt.KeepDate ? takeTimes(Filename) : TFileTimes();
    const TTagSet tags = TagsToRemove(*kind, wm);
    TOutcome out;
    QString why;

    if (tags.Id3v2) {
        why.clear();
        out.add("ID3v2", RemoveID3v2AtStart(Filename, &why), why);
    }
    {
        TFileProbe probe;
        probe.LoadFromFile(Filename);
        if (tags.Id3v1) {
            why.clear();
            out.add("ID3v1", probe.Id3v1().DeleteFromFile(Filename, &why), why);
        }
        if (probe.Ape().FValid && tags.Ape) {
            why.clear();
            out.add("APEv2", probe.Ape().RemoveFromFile(Filename, &why), why);
        }
        const TFormatParser* parser = probe.Parser();
        if (parser && parser->IsValid() && parser->HasOwnTag()) {
            why.clear();
            bool ok = false;
            switch (kind->OwnTag) {
            case TOwnTag::Ogg:
                ok = probe.As<TOggFile>()->RemoveFromFile(Filename, &why);
                break;
            case TOwnTag::Flac:
                ok = probe.As<TFlacFile>()->RemoveFromFile(Filename, &why);
                break;
            case TOwnTag::Asf:
                ok = probe.As<TAsfFile>()->RemoveFromFile(Filename, &why);
                break;
            case TOwnTag::Mp4:
                ok = probe.As<TMp4File>()->RemoveFromFile(Filename, &why);
                break;
            case TOwnTag::None:
                break;
            }
            out.add(ownTagLabel(kind->OwnTag), ok, why);
        }
    }
    if (reread) *reread = ReadMetaData(Filename, 0, true);
    restoreTimes(Filename, times);
    if (!out.failures.isEmpty()) return fail(error, out.failures.join(QStringLiteral("; ")));
    return true;
}
