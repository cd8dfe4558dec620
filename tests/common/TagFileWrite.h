#pragma once
// Tests of single containers write through the program's one write path (WriteTagFile), as a
// save does: these put an edited container into the file it was read from. Test programs that
// include this link vellum_service.

#include "probe/FileProbe.h"
#include "service/TagFileWriter.h"
#include "tags/id3v2/Id3v2Tag.h"

#include <QString>

namespace tagfilewrite {

inline bool failWith(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

inline bool write(const TFileProbe& probe, const TTagFileEdit& edit, QString* error) {
    if (probe.FileSize() < 0) return failWith(error, QStringLiteral("Cannot open the file"));
    return WriteTagFile(probe, edit, false, error) == TWriteOutcome::Written;
}

// The format's own tag of parser (read from path and edited) into the file.
inline bool WriteOwnTag(const QString& path, const TFormatParser& parser, QString* error = nullptr) {
    TFileProbe probe;
    probe.LoadFromFile(path);
    TTagFileEdit edit;
    edit.Own = &parser;
    return write(probe, edit, error);
}

// The own tag emptied (the parser's tag is cleared first).
inline bool RemoveOwnTag(const QString& path, TFormatParser& parser, QString* error = nullptr) {
    parser.OwnTag()->Clear();
    return WriteOwnTag(path, parser, error);
}

// As a save: the parser's own tag into the file, then the parser reads the file again (a
// TFlacFile or TOggFile), ready for the next edit.
template <class TParser> bool Save(const QString& path, TParser& parser, QString* error = nullptr) {
    return WriteOwnTag(path, parser, error) && parser.ReadFromFile(path);
}
template <class TParser> bool Remove(const QString& path, TParser& parser, QString* error = nullptr) {
    return RemoveOwnTag(path, parser, error) && parser.ReadFromFile(path);
}

// An ID3v2 tag (read from path and edited, or new) in place of the file's first ID3v2 tag.
// Refused when the file's first tag is no longer the one the tag was read from.
inline bool WriteId3v2(const QString& path, const TId3v2Tag& tag, QString* error = nullptr) {
    TFileProbe probe;
    probe.LoadFromFile(path);
    const qint64 room = tag.IsValid() ? tag.Size() : 0;
    const qint64 present = probe.Id3v2().IsValid() ? probe.Id3v2().Size() : 0;
    if (present != room)
        return failWith(error, QStringLiteral("%1 changed while it was being saved").arg(path));
    TTagFileEdit edit;
    edit.ReplaceHead = true;
    edit.HeadEnd = room;
    edit.Head = tag.Render(room, error);
    if (edit.Head.isEmpty()) return false;
    return write(probe, edit, error);
}

// Every ID3v2 tag at the start of the file removed.
inline bool RemoveId3v2(const QString& path, QString* error = nullptr) {
    TFileProbe probe;
    probe.LoadFromFile(path);
    if (probe.HeadTagsSize() == 0) return true;
    TTagFileEdit edit;
    edit.ReplaceHead = true;
    edit.HeadEnd = probe.HeadTagsSize();
    return write(probe, edit, error);
}

} // namespace tagfilewrite
