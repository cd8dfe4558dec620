#include "service/SaveMetaData.h"

#include "formats/ogg/OggFile.h"
#include "model/FieldKeys.h"
#include "model/NativeName.h"
#include "probe/FileProbe.h"
#include "service/CoverArt.h"
#include "service/ReadMetaData.h"
#include "service/ServiceOptions.h"
#include "service/TagFileWriter.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace {

QMutex& recorderLock() {
    static QMutex lock;
    return lock;
}
TUndoRecorder& recorder() {
    static TUndoRecorder r;
    return r;
}

TWriteObserver& writeObserver() {
    static TWriteObserver o;
    return o;
}

void notifyWritten(const QString& path) {
    TWriteObserver observe;
    {
        QMutexLocker locker(&recorderLock());
        observe = writeObserver();
    }
    if (observe) observe(path);
}

void recordUndo(const TMetaData& before) {
    TUndoRecorder record;
    {
        QMutexLocker locker(&recorderLock());
        record = recorder();
    }
    if (record) record(before);
}

// Access and modification times of a file, to put back after a write.
struct TFileTimes {
    bool ok = false;
    timespec times[2]{}; // access, modification
};

TFileTimes takeTimes(const QString& path) {
    TFileTimes t;
    struct stat st {};
    if (::stat(NativeName(path).constData(), &st) == 0) {
        t.times[0] = st.st_atim;
        t.times[1] = st.st_mtim;
        t.ok = true;
    }
    return t;
}

void restoreTimes(const QString& path, const TFileTimes& t) {
    if (t.ok) ::utimensat(AT_FDCWD, NativeName(path).constData(), t.times, 0);
}

bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// Keys that are not tag fields and never written.
bool isPseudoKey(const QString& key) {
    return key.compare(FieldKey::kCover, Qt::CaseInsensitive) == 0;
}

bool samePictures(const QList<TEmbeddedArt>& a, const QList<TEmbeddedArt>& b) {
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].PType != b[i].PType || a[i].MIME != b[i].MIME || a[i].Description != b[i].Description ||
            a[i].PData != b[i].PData)
            return false;
    return true;
}

// One container a save writes, and whether the file had it before.
struct TTarget {
    QString label;
    TTagContainer* tag;
    bool existed;
};

// The old state of the file under the current read mode: what the undo journal keeps and what
// the new record is compared with.
TMetaData oldRecord(const TFileProbe& probe) {
    TMetaData r;
    ReadIntoRecord(probe, ReadMode(), true, r);
    return r;
}

} // namespace

void SetUndoRecorder(TUndoRecorder r) {
    QMutexLocker locker(&recorderLock());
    recorder() = std::move(r);
}

void SetWriteObserver(TWriteObserver observer) {
    QMutexLocker locker(&recorderLock());
    writeObserver() = std::move(observer);
}

TUndoRecorder ExchangeUndoRecorder(TUndoRecorder r) {
    QMutexLocker locker(&recorderLock());
    return std::exchange(recorder(), std::move(r));
}

TRecordChange DiffRecords(const TMetaData& before, const TMetaData& after) {
    TRecordChange change;
    QStringList keys = before.Keys();
    for (const QString& k : after.Keys())
        if (!keys.contains(k, Qt::CaseInsensitive)) keys << k;
    for (const QString& k : keys)
        if (!isPseudoKey(k) && before.Values(k) != after.Values(k)) change.ChangedKeys << k;
    change.PicturesChanged = !samePictures(before.Pictures, after.Pictures);
    return change;
}

// One save, from reading the file to writing it; *changed when another program changed the
// file between the two, or since readStamp (when given) was taken.
static bool saveOnce(const QString& Filename, TMetaData& ID3I, bool notag, bool nopix, QString* error,
                     int writeMode, QStringList* notes, bool* changed,
                     const TFileStamp* readStamp = nullptr) {
    const TServiceOptions opt = ServiceOptions();
    const int wm = writeMode < 0 ? opt.WriteMode : writeMode;

    TFileProbe probe;
    QString why;
    if (!probe.LoadForWriting(Filename, &why)) return fail(error, why);
    const TFileKind& kind = *probe.Kind();

    const TMetaData before = oldRecord(probe);
    if (!nopix) {
        // A new picture must be one: bytes that decode as an image. Pictures the file already had
        // are kept as they are.
        // The cover processing applies to new pictures on their way in.
        for (TEmbeddedArt& art : ID3I.Pictures) {
            bool known = false;
            for (const TEmbeddedArt& old : before.Pictures) known = known || old.PData == art.PData;
            if (known) continue;
            if (DecodePicture(art.PData, art.MIME).isNull())
                return fail(error,
                            QStringLiteral("%1: the picture (%2 bytes) is not an image that can be read; "
                                           "nothing was written")
                                .arg(Filename)
                                .arg(art.PData.size()));
            if (CoverMode() != 0) ReencodeCover(art);
        }
    }
    TRecordChange change = DiffRecords(before, ID3I);
    if (notag) change.ChangedKeys.clear();
    if (nopix) change.PicturesChanged = false;
    if (change.ChangedKeys.isEmpty() && !change.PicturesChanged) return true;

    // How new text and pictures are stored, as the settings ask.
    probe.Id3v2().SetTextPolicy(opt.ID3v2Unicode == 0   ? TId3v2TextPolicy::EightBit
                                : opt.ID3v2Unicode == 2 ? TId3v2TextPolicy::Unicode
                                                        : TId3v2TextPolicy::AsFound);
    if (TOggFile* ogg = probe.As<TOggFile>())
        ogg->Vorbis().SetPictureForm(opt.VorbisCover == 0 ? TVorbisPictureForm::CoverArt
                                                          : TVorbisPictureForm::BlockPicture);

    // The containers that take the change.
    QList<TTarget> targets;
    TTagFileEdit edit;
    THeadTail fallback = THeadTail::None;
    if (kind.OwnTag != TOwnTag::None) {
        TFormatParser* parser = probe.EditableParser();
        TTagContainer* own = parser ? parser->OwnTag() : nullptr;
        if (!own)
            return fail(
                error,
                QStringLiteral("%1: not a %2 file that can take tags").arg(Filename, probe.KindName()));
        targets.append({probe.KindName(), own, probe.OwnTag() != nullptr});
        edit.Own = parser;
    } else {
        const TTagSet tags = TagsToWrite(kind, wm, probe.Id3v1().IsValid(), probe.Id3v2().IsValid(),
                                         probe.Ape().IsValid() && !probe.Ape().IsGainOnly());
        if (tags.Id3v2) targets.append({QStringLiteral("ID3v2"), &probe.Id3v2(), probe.Id3v2().IsValid()});
        if (tags.Ape)
            targets.append(
                {QStringLiteral("APEv2"), &probe.Ape(), probe.Ape().IsValid() && !probe.Ape().IsGainOnly()});
        if (tags.Id3v1) targets.append({QStringLiteral("ID3v1"), &probe.Id3v1(), probe.Id3v1().IsValid()});
        if (!tags.Note.isEmpty() && notes) *notes << tags.Note;
        fallback = tags.Fallback;
    }
    // Adds the kind's own choice of tag as a new one; false when it is already written.
    auto addFallback = [&]() {
        TTagContainer* tag = fallback == THeadTail::Id3v2 ? static_cast<TTagContainer*>(&probe.Id3v2())
                             : fallback == THeadTail::Ape ? &probe.Ape()
                                                          : nullptr;
        fallback = THeadTail::None;
        for (const TTarget& t : targets)
            if (t.tag == tag) return false;
        if (tag)
            targets.append(
                {tag == &probe.Ape() ? QStringLiteral("APEv2") : QStringLiteral("ID3v2"), tag, false});
        return tag != nullptr;
    };
    if (targets.isEmpty()) addFallback();
    if (targets.isEmpty())
        return fail(error, QStringLiteral("%1: write mode %2 writes no tag into %3 files")
                               .arg(Filename, WriteModeName(wm), probe.KindName()));

    // Every asked change must find a container that holds it. In the automatic mode the kind's
    // own choice of tag is created when the tags the file has cannot; otherwise nothing is written.
    QHash<QString, QStringList> refused; // what could not be held → why, per container
    QStringList heldKeys;
    QMultiHash<QString, const TTagContainer*> holders;
    bool picturesHeld = false;
    auto apply = [&](const TTarget& t) {
        const QStringList keys = notag ? QStringList() : t.existed ? change.ChangedKeys : ID3I.Keys();
        for (const QString& key : keys) {
            if (isPseudoKey(key)) continue;
            QString w;
            const QStringList values = ID3I.Values(key);
            if (values.isEmpty()) {
                // A removal: a container that cannot hold the key does not have it either.
                t.tag->SetValues(key, values, &w);
            } else if (t.tag->SetValues(key, values, &w)) {
                heldKeys << key.toUpper();
                holders.insert(key.toUpper(), t.tag);
            } else
                refused[key.toUpper()] << QStringLiteral("%1: %2").arg(t.label, w);
        }
        if (!nopix && (change.PicturesChanged || (!t.existed && !ID3I.Pictures.isEmpty()))) {
            QString w;
            if (t.tag->SetPictures(ID3I.Pictures, &w))
                picturesHeld = true;
            else
                refused[QStringLiteral("pictures")] << QStringLiteral("%1: %2").arg(t.label, w);
        }
    };
    auto lostChanges = [&]() {
        QStringList lost;
        for (const QString& key : change.ChangedKeys)
            if (!heldKeys.contains(key.toUpper()))
                lost << QStringLiteral("%1 (%2)").arg(
                    key, refused.value(key.toUpper()).join(QStringLiteral("; ")));
        if (change.PicturesChanged && !picturesHeld)
            lost << QStringLiteral("the pictures (%1)")
                        .arg(refused.value(QStringLiteral("pictures")).join(QStringLiteral("; ")));
        return lost;
    };
    // A removal is done once no written container holds the key.
    for (const QString& key : change.ChangedKeys)
        if (ID3I.Values(key).isEmpty()) heldKeys << key.toUpper();
    for (const TTarget& t : targets) {
        if (t.tag->IsDamaged())
            return fail(error, QStringLiteral("%1: its %2 tag is damaged; the file was left as it is")
                                   .arg(Filename, t.label));
        apply(t);
    }
    // ID3v1 keeps a text only in the ANSI code page and a few bytes: one it would keep cut or
    // with '?' for what the code page lacks is not held, so the automatic mode adds its tag.
    if (fallback != THeadTail::None) {
        for (const QString& key : change.ChangedKeys) {
            const QString upper = key.toUpper();
            const QStringList values = ID3I.Values(key);
            const QList<const TTagContainer*> by = holders.values(upper);
            if (values.isEmpty() || by.size() != 1 || by.first() != &probe.Id3v1() ||
                probe.Id3v1().HoldsExactly(upper, values))
                continue;
            heldKeys.removeAll(upper);
            refused[upper] << QStringLiteral("ID3v1: the value does not fit its code page or width");
        }
    }
    if (!lostChanges().isEmpty() && addFallback()) {
        if (targets.last().tag->IsDamaged())
            return fail(error, QStringLiteral("%1: its %2 tag is damaged; the file was left as it is")
                                   .arg(Filename, targets.last().label));
        apply(targets.last());
    }
    if (const QStringList lost = lostChanges(); !lost.isEmpty())
        return fail(error, QStringLiteral("%1: nothing was written, because these cannot be stored: %2")
                               .arg(Filename, lost.join(QStringLiteral(", "))));

    // The new head and tail tags.
    for (const TTarget& t : targets) {
        QString w;
        bool ok = true;
        if (t.tag == &probe.Id3v2()) {
            edit.HeadEnd = probe.Id3v2().IsValid() ? probe.Id3v2().Size() : 0;
            edit.Head = probe.Id3v2().Render(edit.HeadEnd, &w);
            edit.ReplaceHead = true;
            ok = !edit.Head.isEmpty();
        } else if (t.tag == &probe.Ape()) {
            edit.ReplaceApe = true;
            ok = probe.Ape().Render(edit.Ape, &w);
        } else if (t.tag == &probe.Id3v1()) {
            edit.Id3v1 = probe.Id3v1().Render();
            edit.ReplaceId3v1 = true;
        }
        if (!ok) return fail(error, QStringLiteral("%1: %2: %3").arg(Filename, t.label, w));
    }

    // A change by another program seen now costs no undo entry of a state never written over.
    if ((*changed =
             TFileStamp::OfPath(Filename) != probe.Stamp() || (readStamp && *readStamp != probe.Stamp())))
        return fail(error, ChangedMeanwhileText(Filename));
    recordUndo(before);
    const TFileTimes times = opt.KeepDate ? takeTimes(Filename) : TFileTimes();
    const TWriteOutcome written = WriteTagFile(probe, edit, !opt.RespectReadOnly, &why);
    *changed = written == TWriteOutcome::Changed;
    if (written != TWriteOutcome::Written) return fail(error, why);
    restoreTimes(Filename, times);
    notifyWritten(Filename);
    return true;
}

// An edit or a removal is made anew when another program changed the file between its read
// and its write, at most this many times.
constexpr int kSaveAttempts = 3;

bool SaveMetaData(const QString& Filename, int /*mode*/, TMetaData& ID3I, bool notag, bool nopix,
                  QString* error, int writeMode, QStringList* notes) {
    // Our other writers wait. A change by another program after the caller read the record
    // cannot be told from the caller's own: the save fails rather than undo it.
    TFileWriteLock lock;
    QString why;
    if (!lock.Acquire(Filename, &why)) return fail(error, why);
    bool changed = false;
    return saveOnce(Filename, ID3I, notag, nopix, error, writeMode, notes, &changed);
}

bool EditMetaData(const QString& Filename, bool withPictures, const TRecordEdit& edit, bool notag, bool nopix,
                  QString* error, int writeMode, QStringList* notes) {
    TFileWriteLock lock;
    QString why;
    if (!lock.Acquire(Filename, &why)) return fail(error, why);
    for (int attempt = 1;; ++attempt) {
        const TFileStamp read = TFileStamp::OfPath(Filename);
        TMetaData record = ReadMetaData(Filename, withPictures);
        edit(record);
        QStringList said;
        bool changed = false;
        const bool ok = saveOnce(Filename, record, notag, nopix, error, writeMode, &said, &changed, &read);
        if (changed && attempt < kSaveAttempts) continue;
        if (notes) *notes += said;
        return ok;
    }
}

static bool removeTagsOnce(const QString& Filename, QString* error, int writeMode, TMetaData* reread,
                           bool* changed) {
    const TServiceOptions opt = ServiceOptions();
    const int wm = writeMode < 0 ? opt.WriteMode : writeMode;
    TFileProbe probe;
    QString why;
    if (!probe.LoadForWriting(Filename, &why)) return fail(error, why);
    const TFileKind& kind = *probe.Kind();
    const TTagSet tags = TagsToRemove(kind, wm);

    TTagFileEdit edit;
    QStringList removed;
    if (tags.Id3v2 && probe.HeadTagsSize() > 0) {
        edit.ReplaceHead = true; // every ID3v2 tag at the start goes, a repeated one too
        edit.HeadEnd = probe.HeadTagsSize();
        removed << QStringLiteral("ID3v2");
    }
    if (tags.Ape && probe.Ape().IsValid()) {
        edit.ReplaceApe = true;
        removed << QStringLiteral("APEv2");
    }
    if (tags.Id3v1 && probe.Id3v1().IsValid()) {
        edit.ReplaceId3v1 = true;
        removed << QStringLiteral("ID3v1");
    }
    if (kind.OwnTag != TOwnTag::None && probe.OwnTag()) {
        TFormatParser* parser = probe.EditableParser();
        if (parser->OwnTag()->IsDamaged())
            return fail(error, QStringLiteral("%1: its %2 tag is damaged; the file was left as it is")
                                   .arg(Filename, probe.KindName()));
        parser->OwnTag()->Clear();
        edit.Own = parser;
        removed << probe.KindName();
    }
    if (removed.isEmpty()) {
        if (reread) *reread = ReadMetaData(Filename);
        return true;
    }
    if ((*changed = TFileStamp::OfPath(Filename) != probe.Stamp()))
        return fail(error, ChangedMeanwhileText(Filename));
    recordUndo(oldRecord(probe));
    const TFileTimes times = opt.KeepDate ? takeTimes(Filename) : TFileTimes();
    const TWriteOutcome written = WriteTagFile(probe, edit, !opt.RespectReadOnly, &why);
    *changed = written == TWriteOutcome::Changed;
    if (written != TWriteOutcome::Written) return fail(error, why);
    restoreTimes(Filename, times);
    notifyWritten(Filename);
    if (reread) *reread = ReadMetaData(Filename);
    return true;
}

bool RemoveTagsFromFile(const QString& Filename, QString* error, int writeMode, TMetaData* reread) {
    TFileWriteLock lock;
    QString why;
    if (!lock.Acquire(Filename, &why)) return fail(error, why);
    for (int attempt = 1;; ++attempt) {
        bool changed = false;
        const bool ok = removeTagsOnce(Filename, error, writeMode, reread, &changed);
        if (!changed || attempt == kSaveAttempts) return ok;
    }
}
