/*
 * Connects the player to the desktop's MPRIS media controls over D-Bus. The constructor links the
 * player's signals to announce(), which sends PropertiesChanged. registerOn() then hangs the root
 * and player adaptors on an exported object, registers it and claims a bus name. The service
 * counts as registered only once a name is held, and both announce() and the destructor check
 * that. The adaptors read what they show through the service's getters and act on fPlayer directly
 * as friends. A track change writes the cover picture before sending metadata, so the metadata can
 * carry its file URL.
 */
#include "player/MprisService.h"

#include "fileops/Desktop.h"
#include "model/NativeName.h"
#include "player/MprisAdaptors.h"
#include "player/Player.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <cmath>
#include <sys/stat.h>

namespace {
// Sent as the first argument of every PropertiesChanged, naming the interface whose properties
// changed.
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Playing and Paused return their own names; Stopped breaks out of the switch to the final return,
// as does any value the switch does not return for.
QString StatusText(TPlayState state) {
    switch (state) {
    case TPlayState::Playing:
        return QStringLiteral("Playing");
    case TPlayState::Paused:
        return QStringLiteral("Paused");
    case TPlayState::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

bool IsFile(const QString& path) {
    struct stat info {};
    // True only when stat succeeds and the entry is a regular file, so a folder or a missing name
    // is skipped.
    return ::stat(NativeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// A picture file beside the music file, for files that carry none.
QString FolderPicture(const QString& musicPath) {
    // Names are tried in the listed order and the first regular file wins: with both cover.png and
    // folder.jpg present, cover.png is used. No match gives an empty string.
    const QString folder = ParentFolder(musicPath);
    for (const char* name :
         {"cover.jpg", "cover.png", "folder.jpg", "folder.png", "front.jpg", "front.png"}) {
        const QString candidate = JoinPath(folder, QString::fromLatin1(name));
        if (IsFile(candidate)) return candidate;
    }
    return {};
}
} // namespace

const QString& TMprisService::ObjectPath() {
    // Built once on the first call and shared by every later call.
    static const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
    return path;
}

const QString& TMprisService::BaseServiceName() {
    static const QString name = QStringLiteral("org.mpris.MediaPlayer2.vellumtone");
    return name;
}

TMprisService::TMprisService(TPlayer& player, QObject* parent)
    : TMprisService(player, DesktopBus(), parent) {}

TMprisService::TMprisService(TPlayer& player, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), fPlayer(player), fBus(std::make_unique<QDBusConnection>(bus)) {
    // CanSeek is announced with the state because the player adaptor's canSeek is false exactly
    // when Stopped.
    connect(&fPlayer, &TPlayer::stateChanged, this, [this] {
        announce({{QStringLiteral("PlaybackStatus"), playbackStatus()},
                  {QStringLiteral("CanSeek"), fPlayer.state() != TPlayState::Stopped}});
    });
    connect(&fPlayer, &TPlayer::trackChanged, this, &TMprisService::trackChanged);
    connect(&fPlayer, &TPlayer::volumeChanged, this, [this] {
        announce({{QStringLiteral("Volume"), volume()}});
    });
    registerOn(*fBus);
}

TMprisService::~TMprisService() {
    // Nothing to undo without a name: registerOn() already removed the object when it could not
    // take one.
    if (!isRegistered()) return;
    fBus->unregisterObject(ObjectPath());
    fBus->unregisterService(fServiceName);
}

void TMprisService::registerOn(const QDBusConnection& bus) {
    if (!bus.isConnected()) return;
    fExported = new QObject(this);
    // Adaptors are created as children of fExported before registerObject(), so they are there
    // when the object is exported.
    new TMprisRootAdaptor(*this, fExported);
    auto* playerAdaptor = new TMprisPlayerAdaptor(*this, fExported);
    connect(&fPlayer, &TPlayer::seeked, playerAdaptor, [playerAdaptor](double seconds) {
        // The player reports seconds and MPRIS wants microseconds, rounded: 12.3456789 s gives
        // 12345679.
        emit playerAdaptor->Seeked(qlonglong(std::llround(seconds * 1e6)));
    });
    // Returning here leaves fServiceName empty, so isRegistered() stays false and announce() sends
    // nothing.
    if (!fBus->registerObject(ObjectPath(), fExported)) return;
    // A second copy of the program takes a name of its own, as MPRIS asks.
    for (const QString& name : {BaseServiceName(), BaseServiceName() + QStringLiteral(".instance") +
                                                       QString::number(QCoreApplication::applicationPid())}) {
        // The base name is tried first; if another process holds it, the name with ".instance" and
        // this process id is tried, for example ".instance4242".
        if (fBus->registerService(name)) {
            fServiceName = name;
            return;
        }
    }
    // Neither name could be taken, so the object is removed and nothing stays exported without a
    // name.
    fBus->unregisterObject(ObjectPath());
}

void TMprisService::announce(const QVariantMap& changed) {
    if (!isRegistered()) return;
    QDBusMessage signal = QDBusMessage::createSignal(
        ObjectPath(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the map of changed values and an empty list of invalidated
    // properties.
    signal << kPlayerInterface << changed << QStringList();
    fBus->send(signal);
}

void TMprisService::trackChanged() {
    writeArt();
    announce({{QStringLiteral("Metadata"), metadata()}});
}

void TMprisService::writeArt() {
    // Only a file inside the temporary folder is deleted; a folder picture beside the music file
    // is only forgotten.
    if (!fArtPath.isEmpty() && fArtFolder && fArtPath.startsWith(fArtFolder->path())) QFile::remove(fArtPath);
    fArtPath.clear();
    const TPlayTrack& track = fPlayer.track();
    if (track.Picture.isEmpty()) {
        // A track with no embedded picture uses a picture file beside it, or none.
        fArtPath = FolderPicture(track.Path);
        return;
    }
    // The temporary folder is made on the first embedded picture and kept for the service's life.
    if (!fArtFolder) fArtFolder = std::make_unique<QTemporaryDir>();
    if (!fArtFolder->isValid()) return;
    // Bytes starting with the PNG signature get a .png name; anything else gets .jpg.
    const bool png = track.Picture.startsWith("\x89PNG");
    const QString path =
        fArtFolder->filePath(QStringLiteral("art-%1.%2").arg(fPlayer.trackSerial()).arg(png ? "png" : "jpg"));
    QFile file(path);
    // fArtPath is set only when the whole picture was written; otherwise it stays empty and
    // metadata() leaves out artUrl.
    if (file.open(QIODevice::WriteOnly) && file.write(track.Picture) == track.Picture.size()) fArtPath = path;
}

QString TMprisService::trackObjectPath() const {
    // Serial 0 means no file has been started; MPRIS uses the NoTrack path for that. Otherwise
    // serial 5 gives /org/vellumtone/track/5.
    if (fPlayer.trackSerial() == 0) return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
    return QStringLiteral("/org/vellumtone/track/%1").arg(fPlayer.trackSerial());
}

QString TMprisService::playbackStatus() const {
    return StatusText(fPlayer.state());
}

QVariantMap TMprisService::metadata() const {
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackObjectPath())));
    const TPlayTrack& track = fPlayer.track();
    // Without a track only the track id is given.
    if (fPlayer.trackSerial() == 0) return map;
    // Milliseconds to microseconds: 215000 ms becomes 215000000.
    map.insert(QStringLiteral("mpris:length"), qlonglong(fPlayer.lengthMs() * 1000));
    map.insert(QStringLiteral("xesam:url"), QString::fromLatin1(FileUrl(track.Path).toEncoded()));
    // Falls back to the file name when the record has no title.
    map.insert(QStringLiteral("xesam:title"), track.Title.isEmpty() ? FileNameOf(track.Path) : track.Title);
    // xesam:artist is a list of strings, so the one artist goes in a one-item list.
    if (!track.Artist.isEmpty()) map.insert(QStringLiteral("xesam:artist"), QStringList{track.Artist});
    if (!track.Album.isEmpty()) map.insert(QStringLiteral("xesam:album"), track.Album);
    if (!fArtPath.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), QString::fromLatin1(FileUrl(fArtPath).toEncoded()));
    return map;
}

double TMprisService::volume() const {
    // Player volume 0-100 becomes MPRIS 0.0-1.0: 65 gives 0.65.
    return fPlayer.volume() / 100.0;
}

qint64 TMprisService::positionUs() const {
    // Milliseconds to microseconds, 0 while stopped.
    return fPlayer.positionMs() * 1000;
}

TMprisRootAdaptor::TMprisRootAdaptor(TMprisService& service, QObject* exported)
    : QDBusAbstractAdaptor(exported), fService(service) {}

void TMprisRootAdaptor::Raise() {
    emit fService.raiseRequested();
}

TMprisPlayerAdaptor::TMprisPlayerAdaptor(TMprisService& service, QObject* exported)
    : QDBusAbstractAdaptor(exported), fService(service) {}

QString TMprisPlayerAdaptor::playbackStatus() const {
    return fService.playbackStatus();
}
QVariantMap TMprisPlayerAdaptor::metadata() const {
    return fService.metadata();
}
double TMprisPlayerAdaptor::volume() const {
    return fService.volume();
}
void TMprisPlayerAdaptor::setVolume(double volume) {
    // Negative values become 0; the rest scale to percent and round, so 0.456 gives 46. Values
    // above 1.0 pass on and TPlayer::setVolume clamps them to 100.
    fService.fPlayer.setVolume(int(std::lround(std::max(volume, 0.0) * 100)));
}
qlonglong TMprisPlayerAdaptor::position() const {
    return fService.positionUs();
}
bool TMprisPlayerAdaptor::canControl() const {
    return fService.fPlayer.hasSound();
}
bool TMprisPlayerAdaptor::canSeek() const {
    return fService.fPlayer.state() != TPlayState::Stopped;
}

void TMprisPlayerAdaptor::Next() {
    fService.fPlayer.next();
}
void TMprisPlayerAdaptor::Previous() {
    fService.fPlayer.previous();
}
void TMprisPlayerAdaptor::Pause() {
    fService.fPlayer.pause();
}
void TMprisPlayerAdaptor::PlayPause() {
    fService.fPlayer.playPause();
}
void TMprisPlayerAdaptor::Stop() {
    fService.fPlayer.stop();
}
void TMprisPlayerAdaptor::Play() {
    fService.fPlayer.play();
}

void TMprisPlayerAdaptor::Seek(qlonglong offset) {
    TPlayer& player = fService.fPlayer;
    // The offset is in microseconds and relative to the current position.
    if (player.state() == TPlayState::Stopped) return;
    // At 30000 ms with offset 5000000 the target is 35000000 µs, 35.0 s; a negative result is
    // clamped to 0 below.
    const qint64 target = player.positionMs() * 1000 + offset;
    // Past the end acts as the next file.
    if (target > player.lengthMs() * 1000) {
        player.next();
        return;
    }
    player.seekTo(double(std::max<qint64>(target, 0)) / 1e6);
}

void TMprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
    TPlayer& player = fService.fPlayer;
    // A position for another track, or outside this one, is ignored.
    if (player.state() == TPlayState::Stopped || trackId.path() != fService.trackObjectPath()) return;
    // The position is in microseconds and must lie within 0 and the file's length.
    if (position < 0 || position > player.lengthMs() * 1000) return;
    player.seekTo(double(position) / 1e6);
}
