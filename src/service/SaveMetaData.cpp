#include "service/SaveMetaData.h"

#include "formats/asf/AsfFile.h"
#include "formats/flac/FlacFile.h"
#include "formats/mp4/Mp4File.h"
#include "formats/ogg/OggFile.h"
#include "model/CodePages.h"
#include "model/FileRewrite.h"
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
    while (!v.GetValues(name).isEmpty()) v.SetField(name, {});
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

QStringList valueList(const QString& value) {
    return value.isEmpty() ? QStringList() : QStringList{value};
}

void setApeFields(TApeTag& ape, const TMetaData& r, const QString& band) {
    for (const TMapping& m : kMapping) {
        const QString value = r.GetField(QLatin1String(m.key));
        if (QLatin1String(m.key) == QLatin1String("ALBUMARTIST")) {
            for (const QString& n : albumArtistNames()) ape.SetValues(n, {}, nullptr);
            ape.SetValues(band, valueList(value), nullptr);
            continue;
        }
        // Totals travel inside Track and Disc.
        if (QLatin1String(m.key) == QLatin1String("TRACK") || QLatin1String(m.key) == QLatin1String("DISC")) {
            ape.SetValues(QLatin1String(m.key), valueList(word(value, 1)), nullptr);
            ape.SetValues(QLatin1String(m.key) == QLatin1String("TRACK") ? QStringLiteral("TOTALTRACKS")
                                                                         : QStringLiteral("TOTALDISCS"),
                          valueList(word(value, 2)), nullptr);
            continue;
        }
        ape.SetValues(QLatin1String(m.key), valueList(value), nullptr);
    }
}

// Record keys handed to the ASF and MP4 setters, which know their native names.
void setKeyedFields(const TMetaData& r, const std::function<void(const QString&, const QString&)>& set) {
    for (const TMapping& m : kMapping) set(QLatin1String(m.key), r.GetField(QLatin1String(m.key)));
}

// The record's fields and pictures into a tag container, one key at a time.
bool setContainer(TTagContainer& tag, const TMetaData& r, bool notag, bool nopix, QString* why) {
    bool ok = true;
    auto set = [&](const QString& k, const QString& v) {
        ok = tag.SetValues(k, v.isEmpty() ? QStringList() : QStringList{v}, why) && ok;
    };
    if (!notag)
        setKeyedFields(r, [&](const QString& k, const QString& v) {
            set(k, v);
            // TRACK and DISC carry their totals here.
            if (k == QLatin1String("TRACK")) set(QStringLiteral("TOTALTRACKS"), word(v, 2));
            if (k == QLatin1String("DISC")) set(QStringLiteral("TOTALDISCS"), word(v, 2));
        });
    if (!nopix) ok = tag.SetPictures(r.Pictures, why) && ok;
    return ok;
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

bool fitsAnsi(const QString& s) {
    return DecodeAnsi(EncodeAnsi(s)) == s;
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

// Until the file writer takes over: the tail tags' bytes put into the file.

// Overwrites the file's ID3v1 tag in place, or appends one when it has none.
bool writeId3v1(const QString& path, const QByteArray& image, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        if (error) *error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    const qint64 size = file.size();
    TId3v1Tag old;
    // Only a real tag is overwritten; the tail of an APE tag that happens to read "TAG"
    // must stay intact, so a tag is appended after it instead.
    const bool inPlace = old.Read(file);
    const qint64 at = inPlace ? size - TId3v1Tag::kSize : size;
    if (!file.seek(at) || file.write(image) != image.size() || !file.flush()) {
        const QString why = file.errorString();
        // An append that failed half-way must not leave a broken tail behind.
        if (!inPlace) file.resize(size);
        if (error) *error = QStringLiteral("Cannot write the ID3v1 tag to %1: %2").arg(path, why);
        return false;
    }
    return true;
}

// Cuts the ID3v1 tag off the end of the file; a file without a tag is left alone.
bool removeId3v1(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        if (error) *error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    TId3v1Tag old;
    if (!old.Read(file)) return true;
    if (!file.resize(file.size() - TId3v1Tag::kSize)) {
        if (error)
            *error = QStringLiteral("Cannot remove the ID3v1 tag from %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Puts a new APE tag (none for a removal) in front of a Lyrics3v2 block and an ID3v1 tag;
// what follows the old tag stays as it was. A damaged tag is never cut.
bool replaceApeTag(const QString& path, const TApeTag* tag, QString* error) {
    QByteArray block;
    if (tag && !tag->Render(block, error)) return false;
    TFileRewrite rw(path);
    if (!rw.open()) return fail(error, rw.errorString());
    const qint64 headEnd = ID3v2SizeAtStart(rw.original());
    const TApeTag::TTailLayout t = TApeTag::LocateTail(rw.original(), headEnd);
    if (t.ApeDamaged) {
        rw.abort();
        return fail(error, QStringLiteral("The APE tag of %1 is damaged: %2").arg(path, t.ApeProblem));
    }
    if (!tag && !t.Ape.IsPresent()) {
        rw.abort();
        return true; // nothing to remove
    }
    const qint64 cut = t.Ape.IsPresent() ? t.Ape.Start : t.TailStart;
    const qint64 rest = t.Ape.IsPresent() ? t.Ape.End() : t.TailStart;
    if (!rw.copyFromOriginal(0, cut) || (tag && !rw.write(block)) || !rw.copyRestOfOriginal(rest) ||
        !rw.commit())
        return fail(error, rw.errorString());
    return true;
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
    if (record) record(ReadMetaData(Filename, true));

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
    const TTagSet tags =
        TagsToWrite(*kind, wm, probe.Id3v1().IsValid(), oldApe.IsValid() && !oldApe.IsGainOnly());
    if (tags.Id3v1 && !notag) {
        TId3v1Tag& t = probe.Id3v1();
        for (const char* key : {"TITLE", "ARTIST", "ALBUM", "YEAR", "COMMENT", "TRACK", "GENRE"})
            t.SetValues(QLatin1String(key), valueList(ID3I.GetField(QLatin1String(key))), nullptr);
        why.clear();
        out.add("ID3v1", writeId3v1(Filename, t.Render(), &why), why);
    }
    if (tags.Id3v2) {
        TId3v2Tag& t = probe.Id3v2();
        if (mode == kSaveRestore)
            t.FTagEnc = ID3I.UnicodeTags ? TE_UNICODE_UTF_16 : TE_ANSI;
        else if (opt.ID3v2Unicode == 0)
            t.FTagEnc = TE_ANSI;
        else if (opt.ID3v2Unicode == 2)
            t.FTagEnc = TE_UNICODE_UTF_16;
        else
            t.FTagEnc = t.FUnicodeStr.isEmpty() ? TE_ANSI : TE_UNICODE_UTF_16;
        if (!notag) {
            // 8-bit text would turn what the code page lacks into "?": such a tag is written in UTF-16.
            if (t.FTagEnc == TE_ANSI)
                for (const TMapping& m : kMapping)
                    if (!fitsAnsi(ID3I.GetField(QLatin1String(m.key)))) t.FTagEnc = TE_UNICODE_UTF_16;
            for (const TMapping& m : kMapping)
                t.setData(QLatin1String(m.id3v2), ID3I.GetField(QLatin1String(m.key)));
        }
        if (!nopix) {
            t.Pictures = ID3I.Pictures;
            t.PictureUpdated = true;
        }
        why.clear();
        out.add("ID3v2", t.SaveToFile(Filename, &why), why);
    }
    if (tags.Ape) {
        TApeTag& t = probe.Ape();
        if (!notag) setApeFields(t, ID3I, opt.VorbisBand);
        why.clear();
        bool ok = nopix || t.SetPictures(ID3I.Pictures, &why);
        ok = ok && replaceApeTag(Filename, &t, &why);
        out.add("APEv2", ok, why);
    }
    if (kind->OwnTag != TOwnTag::None && !probe.Parser())
        return fail(error, QStringLiteral("%1: %2 is too short to be a music file")
                               .arg(QLatin1String(ownTagLabel(kind->OwnTag)), Filename));
    switch (kind->OwnTag) {
    case TOwnTag::Asf: {
        TAsfFile& t = *probe.As<TAsfFile>();
        why.clear();
        if (!setContainer(t.Tag(), ID3I, notag, nopix, &why)) {
            out.add("ASF", false, why);
            break;
        }
        out.add("ASF", t.SaveToFile(Filename, &why), why);
        break;
    }
    case TOwnTag::Mp4: {
        TMp4File& t = *probe.As<TMp4File>();
        why.clear();
        if (!setContainer(t.Tag(), ID3I, notag, nopix, &why)) {
            out.add("MP4", false, why);
            break;
        }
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
        why.clear();
        if (!nopix && !t.Tag().SetPictures(ID3I.Pictures, &why)) {
            out.add("FLAC", false, why);
            break;
        }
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
            out.add("ID3v1", removeId3v1(Filename, &why), why);
        }
        if (probe.Ape().IsValid() && tags.Ape) {
            why.clear();
            out.add("APEv2", replaceApeTag(Filename, nullptr, &why), why);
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
    if (reread) *reread = ReadMetaData(Filename);
    restoreTimes(Filename, times);
    if (!out.failures.isEmpty()) return fail(error, out.failures.join(QStringLiteral("; ")));
    return true;
}
