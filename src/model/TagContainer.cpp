/*
 * Keeps the native ALBUMARTIST name as process-wide state behind one mutex; a blank name restores
 * ALBUMARTIST, any other is trimmed and upper-cased.
 */
#include "model/TagContainer.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex& lock() {
    static QMutex m;
    return m;
}
QString& albumArtistKey() {
    static QString key = QStringLiteral("ALBUMARTIST");
    return key;
}
} // namespace

QString AlbumArtistKey() {
    QMutexLocker locker(&lock());
    return albumArtistKey();
}

void SetAlbumArtistKey(const QString& key) {
    QMutexLocker locker(&lock());
    albumArtistKey() = key.trimmed().isEmpty() ? QStringLiteral("ALBUMARTIST") : key.trimmed().toUpper();
}
