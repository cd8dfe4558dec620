#pragma once
// Writing a record back into its music file, and removing tags, under the tag write mode.
// The file kind and the mode decide which containers are written; each container keeps
// the items and pictures this service does not name.

#include "model/MetaData.h"

#include <QString>
#include <QStringList>
#include <functional>

// Called with the file's current record (pictures included) once the file is known to be
// writable and before anything in it changes; the undo journal records it.
using TUndoRecorder = std::function<void(const TMetaData& previous)>;
void SetUndoRecorder(TUndoRecorder recorder);
// Sets a recorder and gives back the one it replaces (an undo records the states it overwrites).
TUndoRecorder ExchangeUndoRecorder(TUndoRecorder recorder);

// Called with the path of each file a save or a tag removal has just changed (the record
// cache forgets it). From the thread that wrote.
using TWriteObserver = std::function<void(const QString& path)>;
void SetWriteObserver(TWriteObserver observer);

// The save modes of the mode parameter: an ordinary save, or a restored earlier state
// whose own `utf` flag chooses the ID3v2 text encoding.
constexpr int kSaveNormal = 0;
constexpr int kSaveRestore = 7;

// What differs between two records of one file: the keys whose values differ (in the order of
// the first record, then the new keys) and whether the pictures differ.
struct TRecordChange {
    QStringList ChangedKeys;
    bool PicturesChanged = false;
};
TRecordChange DiffRecords(const TMetaData& before, const TMetaData& after);

// Writes the changes of ID3I into the file: the file is read again (under its write lock, so
// that our other writers wait; when another program changes it between that read and the
// write, nothing is written and the save fails with that reason), and exactly the keys whose
// values differ from ID3I (and the pictures, when they differ) are written into the containers
// the file's kind and the write mode choose; every other item of every container stays as it
// was. notag: the fields are left alone; nopix: the pictures are left alone. The pictures are
// re-encoded on the way when the cover mode asks for it (ID3I changes then).
// False, with a reason in *error and the file unchanged, when the file is not music of its kind,
// cannot be written (read-only, no room), a container to be written is damaged, or a change
// cannot be stored in any of them (a key ID3v1 cannot hold, a picture that does not decode).
// notes receives what the user should know of a write that succeeded (an APEv2 tag written
// where the mode asked for ID3v2). writeMode -1: the process-wide setting.
bool SaveMetaData(const QString& Filename, int mode, TMetaData& ID3I, bool notag, bool nopix,
                  QString* error = nullptr, int writeMode = -1, QStringList* notes = nullptr);

// A save of a change to what the file holds: reads the file's record (with its pictures when
// withPictures), lets edit change it and saves the result like SaveMetaData, all under the
// file's write lock, so that our other writers wait. When another program changes the file
// in the meantime, the file is read and edited again, so that its change is kept too.
using TRecordEdit = std::function<void(TMetaData& record)>;
bool EditMetaData(const QString& Filename, bool withPictures, const TRecordEdit& edit, bool notag, bool nopix,
                  QString* error = nullptr, int writeMode = -1, QStringList* notes = nullptr);

// Removes the tags the write mode chooses for the file's kind (the automatic mode: every ID3v1,
// ID3v2 and APEv2 tag, a repeated one too; the file's own Vorbis, FLAC, ASF or MP4 tag always),
// in one write. reread receives the file's new record (without
// pictures) when given. writeMode -1: the process-wide setting.
bool RemoveTagsFromFile(const QString& Filename, QString* error = nullptr, int writeMode = -1,
                        TMetaData* reread = nullptr);
