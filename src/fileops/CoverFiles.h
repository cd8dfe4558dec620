#pragma once
// Cover pictures between music files and picture files beside them: "Insert cover from file"
// and "Extract cover to file", for the list's menu and the command line.
//
// The picture file's name comes from a template (the cover name, default "cover") expanded for
// the music file's record. It names a file in the music file's own folder: every component is
// cleaned (a tag value never climbs out of the folder or makes one), ".jpg" (insert) or the
// picture's own extension (extract) is added when the name has none, and for insert a "*" is a
// wildcard that picks the first matching picture of the folder by name.

#include "model/MetaData.h"

#include <QString>
#include <functional>

struct TCoverResult {
    enum class TStatus {
        Done,    // inserted / extracted
        Skipped, // no picture file (insert), a cover already there (insert without replace),
                 // no picture in the file or the target exists (extract without overwrite)
        Failed,  // Message says why
    };
    QString Path;        // the music file
    QString PictureFile; // the picture file used or written
    TStatus Status = TStatus::Skipped;
    QString Message;
};

// The picture file a template names for a record (Name is the music file), without wildcards
// resolved; extension: added when the expanded name has none (".jpg", ".png").
QString CoverFileFor(const TMetaData& record, const QString& templateText, const QString& extension);

// For insert: the existing picture file the name stands for; a name with '*' is matched
// against the folder's files (names beginning with "." are left out). Empty when none.
QString FindCoverFile(const QString& name);

// Puts the picture file into the music file as its first picture (type front cover, empty
// description): replacing the first picture when replace, else only when the file has none.
// The other fields and pictures stay as they are. dryRun: only says what would happen.
TCoverResult InsertCoverFromFile(const QString& path, const QString& templateText, bool replace,
                                 bool dryRun = false);
// Notes a file write before it is made, for undo (the undo journal's RecordFileWrite): previous
// is null for a new file. False with a reason stops the write.
using TFileWriteNote = std::function<bool(const QString& path, const QByteArray* previous,
                                          const QByteArray& written, QString* error)>;

// Writes the music file's first picture to the picture file: a new file, or with overwrite
// in place of an existing one (old or new, never a mix). It never writes outside the music
// file's folder (a symbolic link there is not followed), never over the music file itself, a
// file with other hard links or any file whose content is music, whatever its name. note, when
// given, hears of each write first.
TCoverResult ExtractCoverToFile(const QString& path, const QString& templateText, bool overwrite,
                                bool dryRun = false, const TFileWriteNote& note = {});
