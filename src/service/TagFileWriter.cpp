#include "service/TagFileWriter.h"

#include "model/FileRewrite.h"
#include "probe/FileProbe.h"

namespace {

TWriteOutcome fail(QString* error, const QString& text) {
    if (error) *error = text;
    return TWriteOutcome::Failed;
}

// The new tags at the end: the APEv2 tag and a Lyrics3v2 block in the order the file had them
// (a new APEv2 tag goes in front of the block), then the ID3v1 tag. A Lyrics3v2 block belongs
// to its ID3v1 tag and goes with it.
QByteArray newTail(const TFileProbe& probe, const TTagFileEdit& edit) {
    const TApeTag::TTailLayout& tail = probe.Tail();
    const bool keepId3v1 = edit.ReplaceId3v1 ? !edit.Id3v1.isEmpty() : tail.Id3v1.IsPresent();
    const QByteArray ape = edit.ReplaceApe ? edit.Ape : probe.ReadRange(tail.Ape.Start, tail.Ape.Length);
    const QByteArray lyrics =
        keepId3v1 ? probe.ReadRange(tail.Lyrics3.Start, tail.Lyrics3.Length) : QByteArray();
    const bool lyricsFirst =
        tail.Ape.IsPresent() && tail.Lyrics3.IsPresent() && tail.Lyrics3.Start < tail.Ape.Start;
    QByteArray out = lyricsFirst ? lyrics + ape : ape + lyrics;
    if (edit.ReplaceId3v1)
        out += edit.Id3v1;
    else if (tail.Id3v1.IsPresent())
        out += probe.ReadRange(tail.Id3v1.Start, tail.Id3v1.Length);
    return out;
}

} // namespace

TWriteOutcome WriteTagFile(const TFileProbe& probe, const TTagFileEdit& edit, bool allowReadOnly,
                           QString* error) {
    const QString& path = probe.FileName();
    const TFileStamp& stamp = probe.Stamp();
    const qint64 size = probe.FileSize();
    const qint64 headEnd = edit.ReplaceHead ? edit.HeadEnd : 0;
    const qint64 bodyEnd = probe.Tail().TailStart;
    const bool replaceTail = edit.ReplaceApe || edit.ReplaceId3v1;
    const QByteArray tail = replaceTail ? newTail(probe, edit) : QByteArray();

    // In place when one region keeps its length and nothing else changes: a head tag that fits
    // its old room, tail tags of the same total length (an ID3v1 change), an own tag that fits.
    if (!edit.Own && edit.ReplaceHead && !replaceTail && headEnd > 0 && edit.Head.size() == headEnd)
        return WriteInPlace(path, 0, edit.Head, stamp, allowReadOnly, error);
    if (!edit.Own && !edit.ReplaceHead && replaceTail && size > bodyEnd && tail.size() == size - bodyEnd)
        return WriteInPlace(path, bodyEnd, tail, stamp, allowReadOnly, error);
    if (edit.Own && !edit.ReplaceHead && !replaceTail)
        if (const auto inPlace = edit.Own->OwnTagInPlace())
            return WriteInPlace(path, inPlace->Offset, inPlace->Bytes, stamp, allowReadOnly, error);

    TFileRewrite out(path);
    out.setAllowReadOnly(allowReadOnly);
    out.setExpectedStamp(stamp);
    if (!out.open()) {
        if (error) *error = out.errorString();
        return out.changedMeanwhile() ? TWriteOutcome::Changed : TWriteOutcome::Failed;
    }
    bool ok = out.write(edit.Head);
    if (ok && edit.Own) {
        QString why;
        if (!edit.Own->WriteOwnTag(out, headEnd, bodyEnd, &why)) {
            out.abort();
            return fail(error, QStringLiteral("%1: %2").arg(path, why));
        }
    } else if (ok) {
        ok = out.copyFromOriginal(headEnd, bodyEnd - headEnd);
    }
    if (ok) ok = replaceTail ? out.write(tail) : out.copyFromOriginal(bodyEnd, size - bodyEnd);
    if (!ok || !out.commit()) return fail(error, out.errorString());
    return TWriteOutcome::Written;
}
