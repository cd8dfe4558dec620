#pragma once
// The settings the reading and writing services consult, held process-wide. The
// application fills them from its settings file at start; the services only read them,
// so a scan thread and the window's thread may both use them.

#include "probe/FileKinds.h"

#include <QString>

struct TServiceOptions {
    int WriteMode = wmAuto;
    // Restore the file's modification and access times after a write.
    bool KeepDate = false;
    // Refuse to write files without write permission (else they are written and stay read-only).
    bool RespectReadOnly = true;
    // ID3v2 text encoding of a save: 0 8-bit, 1 as the file's tag had it, 2 UTF-16.
    int ID3v2Unicode = 1;
    // Native name of the album artist in Vorbis comments and APEv2.
    QString VorbisBand = QStringLiteral("ALBUMARTIST");
    // Picture form in Ogg comments: 0 COVERART/COVERARTMIME, 1 METADATA_BLOCK_PICTURE.
    int VorbisCover = 1;
};

// A copy of the current options.
TServiceOptions ServiceOptions();
void SetServiceOptions(const TServiceOptions& options);

// "id3v1", "id3v2", "apev2", "id3v1+id3v2", "apev2+id3v1", "all", "auto" (any case) → the
// mode; -1 for anything else.
int WriteModeFromName(const QString& name);
QString WriteModeName(int mode);
