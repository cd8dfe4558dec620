/*
 * Keeps the play state (Stopped, Playing, Paused) over a TPlayList and an optional playback
 * engine. Every new file goes through startAt(), which reads the track, raises the serial, emits
 * trackChanged and loads it. The engine's signals come back to engineStarted, engineEnded and
 * engineFailed: an end after audio began steps to the next file, an end without audio counts as a
 * failure. Volume is kept in 0-100 and stored in the settings.
 */
#include "player/Player.h"

#include "app/Settings.h"
#include "model/DisplayFormat.h"
#include "player/PlaybackEngine.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

TPlayer::TPlayer(TPlaybackEngine* engine, TSettings* settings, QObject* parent)
    : QObject(parent), fEngine(engine), fSettings(settings) {
    // The stored volume is clamped to 0-100; without settings the default stays.
    if (fSettings) fVolume = std::clamp(fSettings->intValue(QStringLiteral("PlaybackVolume")), 0, 100);
    if (!fEngine) return;
    connect(fEngine, &TPlaybackEngine::started, this, &TPlayer::engineStarted);
    connect(fEngine, &TPlaybackEngine::ended, this, &TPlayer::engineEnded);
    connect(fEngine, &TPlaybackEngine::failed, this, &TPlayer::engineFailed);
    connect(fEngine, &TPlaybackEngine::seeked, this, [this] { emit seeked(fEngine->position()); });
}

TPlayer::~TPlayer() = default;

void TPlayer::play(bool anySelected) {
    if (!fList || fList->count() == 0) return;
    if (fPlayIndex < 0) fPlayIndex = 0;
    // Resuming a pause re-applies the volume and unpauses without reloading the file.
    if (fState == TPlayState::Paused) {
        if (fEngine) {
            fEngine->setVolume(fVolume);
            fEngine->setPaused(false);
        }
        setState(TPlayState::Playing);
        return;
    }
    // With nothing selected only a resume is allowed, never a new start.
    if (!anySelected) return;
    stop();
    // Clamped in case the list shrank: index 9 with 5 entries starts at 4.
    startAt(std::min(fPlayIndex, fList->count() - 1));
}

void TPlayer::pause() {
    if (fState != TPlayState::Playing) return;
    if (fEngine) fEngine->setPaused(true);
    setState(TPlayState::Paused);
}

void TPlayer::playPause(bool anySelected) {
    if (fState == TPlayState::Playing)
        pause();
    else
        play(anySelected);
}

void TPlayer::stop() {
    if (fState == TPlayState::Stopped) return;
    if (fEngine) fEngine->stop();
    fAudioStarted = false;
    setState(TPlayState::Stopped);
}

void TPlayer::playIndexOf(int index) {
    if (!fList || index < 0 || index >= fList->count()) return;
    stop();
    startAt(index);
}

void TPlayer::next() {
    step(1);
}
void TPlayer::previous() {
    step(-1);
}

void TPlayer::step(int direction) {
    if (!fList || fList->count() == 0) return;
    // The list may have been sorted or filtered since the file started: find it by path.
    const int from = std::max(indexOfPlayingPath(), 0);
    stop();
    startAt(StepIndex(from, fList->count(), direction));
}

int TPlayer::indexOfPlayingPath() const {
    if (fTrack.Path.isEmpty()) return -1;
    // Searching from the end returns the last match when paths repeat.
    for (int i = fList->count() - 1; i >= 0; --i)
        if (fList->path(i) == fTrack.Path) return i;
    return -1;
}

void TPlayer::startAt(int index) {
    fPlayIndex = index;
    fTrack = fList->track(index);
    // The serial names each start, also for the desktop's media controls and their art files.
    ++fSerial;
    fAudioStarted = false;
    emit trackChanged();
    // Without an engine the track changes but the state stays as stop() left it.
    if (!fEngine) return;
    fEngine->load(fTrack.Path, fVolume);
    setState(TPlayState::Playing);
}

void TPlayer::seekTo(double seconds) {
    if (fState == TPlayState::Stopped || !fEngine) return;
    const double length = fEngine->length();
    seconds = std::max(seconds, 0.0);
    // The upper bound applies only when the length is known.
    if (length > 0) seconds = std::min(seconds, length);
    fEngine->seek(seconds);
}

void TPlayer::seekBy(double seconds) {
    if (fState == TPlayState::Stopped || !fEngine) return;
    seekTo(fEngine->position() + seconds);
}

void TPlayer::seekAtBar(int x, int barWidth) {
    if (fState == TPlayState::Stopped || !fEngine) return;
    seekTo(SeekSecondsAtBar(x, barWidth, fEngine->length()));
}

void TPlayer::setVolume(int percent) {
    percent = std::clamp(percent, 0, 100);
    // An equal value writes no setting and emits no signal.
    if (percent == fVolume) return;
    fVolume = percent;
    if (fSettings) fSettings->setInt(QStringLiteral("Settings"), QStringLiteral("PlaybackVolume"), fVolume);
    // While stopped the next load applies the volume.
    if (fEngine && fState != TPlayState::Stopped) fEngine->setVolume(fVolume);
    emit volumeChanged(fVolume);
}

bool TPlayer::stopIfPlayingAny(const QStringList& paths) {
    if (fState == TPlayState::Stopped || !paths.contains(fTrack.Path)) return false;
    stop();
    return true;
}

bool TPlayer::handleMediaKey(int key, bool anySelected) {
    switch (key) {
    case Qt::Key_MediaTogglePlayPause:
        playPause(anySelected);
        return true;
    case Qt::Key_MediaPlay:
        play(anySelected);
        return true;
    case Qt::Key_MediaPause:
        pause();
        return true;
    case Qt::Key_MediaStop:
    case Qt::Key_Stop:
        stop();
        return true;
    case Qt::Key_MediaPrevious:
    case Qt::Key_Back:
        previous();
        return true;
    case Qt::Key_MediaNext:
    case Qt::Key_Forward:
        next();
        return true;
    default:
        return false;
    }
}

qint64 TPlayer::positionMs() const {
    if (fState == TPlayState::Stopped || !fEngine) return 0;
    // Seconds to milliseconds, rounded: 1.2345 s gives 1235.
    return qint64(std::llround(fEngine->position() * 1000));
}

qint64 TPlayer::lengthMs() const {
    // The engine's length wins once known; before that the record's length is used.
    if (!fEngine || fState == TPlayState::Stopped) return fTrack.LengthMs;
    const double length = fEngine->length();
    return length > 0 ? qint64(std::llround(length * 1000)) : fTrack.LengthMs;
}

QString TPlayer::timeText() const {
    if (fState == TPlayState::Stopped) return QStringLiteral("00:00");
    const qint64 length = lengthMs();
    // Capped so the text never shows a position past the length.
    const qint64 position = std::min(positionMs(), length);
    return FormatDuration(qint32(position)) + QStringLiteral(" / ") + FormatDuration(qint32(length));
}

int TPlayer::barValue() const {
    const qint64 length = lengthMs();
    if (fState == TPlayState::Stopped || length <= 0) return 0;
    // 30000 ms of 120000 ms gives a quarter of kBarSteps, kept within 0 and kBarSteps.
    return int(
        std::clamp<qint64>(std::llround(double(positionMs()) / double(length) * kBarSteps), 0, kBarSteps));
}

QString TPlayer::hintText() const {
    if (fPlayIndex < 0) return {};
    return QStringLiteral(" |> ") + fTrack.Artist + QStringLiteral(" - ") + fTrack.Title;
}

double TPlayer::SeekSecondsAtBar(int x, int barWidth, double lengthSeconds) {
    const int span = barWidth - 2;
    if (span <= 0 || lengthSeconds <= 0) return 0;
    // Width 100 leaves a span of 98; x 49 on a 196 s file gives 49 * 196 / 98 = 98 s.
    return std::clamp(double(x) * lengthSeconds / double(span), 0.0, lengthSeconds);
}

int TPlayer::VolumeAtBar(int x, int barWidth) {
    const int span = barWidth - 2;
    if (span <= 0) return 0;
    // Width 100, x 49 gives 49 * 100 / 98 = 50, clamped to 0-100.
    return int(std::clamp<long>(std::lround(double(x) * 100.0 / double(span)), 0, 100));
}

int TPlayer::StepIndex(int index, int count, int step) {
    if (count <= 0) return -1;
    // Adding count before the second modulo keeps negative steps in range: index 0, step -1, count
    // 5 gives 4.
    return ((index + step) % count + count) % count;
}

void TPlayer::setState(TPlayState state) {
    // An unchanged state emits nothing.
    if (state == fState) return;
    fState = state;
    emit stateChanged(fState);
}

void TPlayer::engineStarted() {
    fAudioStarted = true;
}

void TPlayer::engineEnded() {
    if (fState == TPlayState::Stopped) return;
    // A file that ends before any of its audio began could not really be played; going on
    // would race through the list.
    if (!fAudioStarted) {
        engineFailed(QStringLiteral("no audio it can play"));
        return;
    }
    next();
}

void TPlayer::engineFailed(const QString& reason) {
    // Failures after a stop are ignored.
    if (fState == TPlayState::Stopped) return;
    // The path is copied before the state change, whose signal handlers may change the track.
    const QString path = fTrack.Path;
    fAudioStarted = false;
    setState(TPlayState::Stopped);
    emit playFailed(path, reason);
}
