#pragma once
// TagLib's save, as the writing benchmarks time it against ours.

#include <QFile>
#include <QString>
#include <functional>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <fcntl.h>
#include <unistd.h>

// Opens the file with TagLib, changes its tag and saves it; flush: the file is then flushed to
// disk, as every save of ours is (a save must survive a power cut), so the two can be compared
// at the same durability. False when any step failed.
inline bool TagLibSave(const QString& path, const std::function<void(TagLib::Tag&)>& change, bool flush) {
    const QByteArray name = QFile::encodeName(path);
    TagLib::FileRef ref(name.constData(), true, TagLib::AudioProperties::Average);
    if (ref.isNull() || !ref.tag()) return false;
    change(*ref.tag());
    if (!ref.save()) return false;
    if (!flush) return true;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return flushed;
}

inline TagLib::String TagLibText(const QString& text) {
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}
