/*
 * Holds one process-wide TServiceOptions behind a mutex. ServiceOptions hands out a copy, and
 * SetServiceOptions replaces the whole set and passes the album artist's native name on to the tag
 * containers while still holding the lock. Write modes map to and from names by their position in
 * one fixed list.
 */
#include "service/ServiceOptions.h"

#include "model/TagContainer.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace {

QMutex& optionsLock() {
    static QMutex lock;
    return lock;
}

TServiceOptions& options() {
    static TServiceOptions o;
    return o;
}

const QStringList& writeModeNames() {
    static const QStringList names = {
        QStringLiteral("id3v1"),       QStringLiteral("id3v2"),       QStringLiteral("apev2"),
        QStringLiteral("id3v1+id3v2"), QStringLiteral("apev2+id3v1"), QStringLiteral("all"),
        QStringLiteral("auto"),
    };
    return names;
}

} // namespace

TServiceOptions ServiceOptions() {
    QMutexLocker locker(&optionsLock());
    return options();
}

void SetServiceOptions(const TServiceOptions& o) {
    QMutexLocker locker(&optionsLock());
    options() = o;
    // The containers read the album artist's native name from the model.
    SetAlbumArtistKey(o.VorbisBand);
}

// The list position is the mode number: " Auto " is trimmed and lowered to "auto", position 6, and
// any other text gives -1; WriteModeName gives an empty string for a number outside 0 to 6.
int WriteModeFromName(const QString& name) {
    return int(writeModeNames().indexOf(name.trimmed().toLower()));
}

QString WriteModeName(int mode) {
    return writeModeNames().value(mode);
}
