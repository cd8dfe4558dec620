#pragma once
// The playback engine on libmpv: audio only (no video output, no cover art shown, no
// configuration files, scripts or downloaders), one file at a time. Commands go to mpv
// asynchronously and mpv's events are collected on the owner's thread when mpv signals that
// it has some (its wakeup callback posts to the Qt event loop), so no call made on that
// thread waits for mpv. Only the destructor does, when the program ends.

#include "player/PlaybackEngine.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct mpv_handle;
struct mpv_event;
class TSettings;

struct TMpvOptions {
    // mpv's audio output: "auto" (mpv picks), "pulse", "pipewire", "alsa", "jack", or "null"
    // (real speed, no sound device: tests).
    QString AudioOutput = QStringLiteral("auto");
};

class TMpvEngine : public TPlaybackEngine {
    Q_OBJECT
public:
    // Check isReady() or error() after construction: libmpv may refuse to start.
    explicit TMpvEngine(const TMpvOptions& options = TMpvOptions(), QObject* parent = nullptr);
    ~TMpvEngine() override;

    bool isReady() const { return fHandle != nullptr; }
    QString error() const { return fError; }

    void load(const QString& path, int volume) override;
    void setPaused(bool paused) override;
    void stop() override;
    void seek(double seconds) override;
    void setVolume(int percent) override;
    double position() const override { return fPosition; }
    double length() const override { return fLength; }

private:
    void scheduleDrain();
    void drainEvents();
    void handleEvent(const mpv_event& event);
    void command(std::vector<QByteArray> arguments, quint64 tag = 0);
    void setProperty(const char* name, double value);
    void setFlag(const char* name, bool value);

    mpv_handle* fHandle = nullptr;
    QString fError;
    // Set while a drain is posted and not yet run, so a burst of wakeups posts one.
    std::atomic<bool> fDrainPosted{false};
    // The load the player wants (0: none) and the playlist entry mpv gave it (-1: not known yet).
    quint64 fWantedLoad = 0;
    quint64 fLoadCount = 0;
    qint64 fEntry = -1;
    bool fEntryStarted = false; // mpv began that entry
    bool fAudioRunning = false; // its first playback restart came
    double fPosition = 0;
    double fLength = 0;
};

// The engine the settings ask for: none when sound is off (NoSound, or VELLUMTONE_NOSOUND=1
// in the environment); else libmpv on the output of AudioOutput (VELLUMTONE_AUDIO_OUTPUT in
// the environment overrides it), or none with *error set when it cannot start.
std::unique_ptr<TPlaybackEngine> MakePlaybackEngine(const TSettings& settings, QString* error = nullptr);
// Sound is off by the settings or the environment.
bool SoundSwitchedOff(const TSettings& settings);
