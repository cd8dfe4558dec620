#pragma once
// Helpers of the service tests: the audio payload of a file (hashed independently of our
// parsers), an independent read of the tags through mutagen, and scoped option changes.

#include "service/ServiceOptions.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace servicetest {

// Hash of the audio: for files with head/tail tags the bytes between a leading ID3v2 tag
// and the trailing APE/ID3v1 tags; for Ogg, FLAC, MP4 and ASF the decoded audio (ffmpeg).
QByteArray audioHash(const QString& path);

// mutagen's view of one container of the file: "id3", "ape", "vorbis", "mp4" or "asf".
// Keys: title, artist, album, track, pictures (count), and error when mutagen failed.
QJsonObject mutagenTags(const QString& path, const QString& container);

// Sets the options for the scope of a test and puts the old ones back.
class ScopedOptions {
public:
    explicit ScopedOptions(const TServiceOptions& o) : fOld(ServiceOptions()) { SetServiceOptions(o); }
    ~ScopedOptions() { SetServiceOptions(fOld); }

private:
    TServiceOptions fOld;
};

class ScopedReadMode {
public:
    explicit ScopedReadMode(int mode);
    ~ScopedReadMode();

private:
    int fOld;
};

} // namespace servicetest
