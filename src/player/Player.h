#pragma once
// The player of the file list: one file at a time, chosen by its index in the list's shown
// order; play, pause, stop, previous and next file (wrapping round at both ends), seek,
// volume. When a file ends the next one starts. It drives a TPlaybackEngine and never waits
// for it: a call only changes the state here and sends the engine a command. Without an
// engine (sound switched off) nothing plays and no engine call is ever made.
//
// All calls belong to the thread that owns the player (the window's).

#include "player/PlayList.h"

#include <QObject>
#include <QString>

class TPlaybackEngine;
class TSettings;

enum class TPlayState { Stopped, Playing, Paused };

class TPlayer : public QObject {
    Q_OBJECT
public:
    // The position bar's scale.
    static constexpr int kBarSteps = 96;
    static constexpr int kDefaultVolume = 80;

    // engine: null when sound is off. settings: where the volume is kept (may be null).
    TPlayer(TPlaybackEngine* engine, TSettings* settings, QObject* parent = nullptr);
    ~TPlayer() override;

    void setPlayList(const TPlayList* list) { fList = list; }
    bool hasSound() const { return fEngine != nullptr; }

    TPlayState state() const { return fState; }
    // Index of the file last started in the list (-1 before the first).
    int playIndex() const { return fPlayIndex; }
    // The file that plays or is paused; empty when stopped.
    QString playingPath() const { return fState == TPlayState::Stopped ? QString() : fTrack.Path; }
    // What was started last (also after it stopped).
    const TPlayTrack& track() const { return fTrack; }
    // A serial number of the start: the desktop's controls name the track by it.
    int trackSerial() const { return fSerial; }
    int volume() const { return fVolume; }

    // The play button: resumes a paused file; else, when the list has files and one is
    // selected, plays the file at the play index (the first one at first).
    void play(bool anySelected = true);
    void pause();
    void playPause(bool anySelected = true);
    void stop();
    // Plays the file at an index of the list (the list's Play command).
    void playIndexOf(int index);
    void next();
    void previous();

    // Seeks within the file that plays; clamped to its length.
    void seekTo(double seconds);
    void seekBy(double seconds);
    // A click on the position bar at x of a bar this wide.
    void seekAtBar(int x, int barWidth);
    // 0-100, clamped; applied at once and kept in the settings.
    void setVolume(int percent);
    // A click or drag on the volume bar at x of a bar this wide.
    void setVolumeAtBar(int x, int barWidth) { setVolume(VolumeAtBar(x, barWidth)); }

    // Called before files leave the list, move or go to the trash: stops playback first when
    // the playing file is among them. True when it stopped.
    bool stopIfPlayingAny(const QStringList& paths);
    // The media keys (Qt::Key values) the window passes on; true when the key was one of them.
    bool handleMediaKey(int key, bool anySelected = true);

    qint64 positionMs() const;
    qint64 lengthMs() const;
    // "01:05 / 03:20" while a file plays, "00:00" when stopped.
    QString timeText() const;
    // Position on the bar's 0..kBarSteps scale.
    int barValue() const;
    // " |> ARTIST - TITLE" of the file started last.
    QString hintText() const;

    // The arithmetic of the two bars; x is relative to the bar's left edge, the bar's frame
    // takes 2 pixels.
    static double SeekSecondsAtBar(int x, int barWidth, double lengthSeconds);
    static int VolumeAtBar(int x, int barWidth);
    // index + step, wrapping round a list of count files.
    static int StepIndex(int index, int count, int step);

signals:
    void stateChanged(TPlayState state);
    // Another file was started.
    void trackChanged();
    void volumeChanged(int percent);
    // A seek landed; the position is in seconds.
    void seeked(double seconds);
    // A file could not be played (the player is stopped again); the reason is the engine's.
    void playFailed(const QString& path, const QString& reason);

private:
    void startAt(int index);
    void step(int direction);
    void setState(TPlayState state);
    void engineStarted();
    void engineEnded();
    void engineFailed(const QString& reason);
    int indexOfPlayingPath() const;

    TPlaybackEngine* fEngine;
    TSettings* fSettings;
    const TPlayList* fList = nullptr;
    TPlayState fState = TPlayState::Stopped;
    TPlayTrack fTrack;
    int fPlayIndex = -1;
    int fSerial = 0;
    int fVolume = kDefaultVolume;
    // The current file's audio has begun (an end before that is a failure).
    bool fAudioStarted = false;
};
