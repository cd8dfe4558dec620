#pragma once
// Writing a record back into its music file, and removing tags, under the tag write mode.
// The file kind and the mode decide which containers are written; each container keeps
// the items and pictures this service does not name.

#include "model/MetaData.h"

#include <QString>
#include <functional>

// Called with the file's current record (pictures included) once the file is known to be
// writable and before anything in it changes; the undo journal records it.
using TUndoRecorder = std::function<void(const TMetaData& previous)>;
void SetUndoRecorder(TUndoRecorder recorder);

// The save modes of the mode parameter: an ordinary save, or a restored earlier state
// whose own `utf` flag chooses the ID3v2 text encoding.
constexpr int kSaveNormal = 0;
constexpr int kSaveRestore = 7;

// Writes ID3I into the file. notag: only pictures; nopix: pictures untouched. ID3I is
// changed on the way (track and disc totals merged, pictures re-encoded when the cover
// mode asks for it). True only when every container writer that ran succeeded; false with
// a reason in *error when the file could not be made writable, no writer applies, or any
// writer failed (a failed rewrite leaves that container's part of the file as it was).
// writeMode -1: the process-wide setting.
bool SaveMetaData(const QString& Filename, int mode, TMetaData& ID3I, bool notag, bool nopix,
                  QString* error = nullptr, int writeMode = -1);

// Strips the containers the write mode chooses for the file's kind (the file's own Vorbis,
// FLAC, ASF or MP4 metadata always). reread receives the file's new record (without
// pictures) when given. writeMode -1: the process-wide setting.
bool RemoveTagsFromFile(const QString& Filename, QString* error = nullptr, int writeMode = -1,
                        TMetaData* reread = nullptr);
