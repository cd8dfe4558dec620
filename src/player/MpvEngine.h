#pragma once
// The playback engine on libmpv: audio only (no video output, no cover art shown, no
// configuration files, scripts or downloaders), one file at a time. The owner's thread (the
// window's) never calls mpv: it queues the work for a thread of the engine, which makes mpv's
// asynchronous calls and, when mpv's wakeup callback says events wait, collects them and
// posts them back to the owner's event loop. Only the destructor waits, when the program ends.

#include "player/PlaybackEngine.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct mpv_handle;
struct mpv_event;
class TSettings;

// What the engine keeps of one mpv event, copied on its thread before mpv reuses the event.
struct TMpvNote {
    int Event = 0;
    quint64 Tag = 0; // reply_userdata
    int Error = 0;
    qint64 Entry = -1; // playlist entry of a load's reply, a start or an end
    int Reason = 0;    // of an end
    bool HasValue = false;
    double Value = 0; // of an observed property
};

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
    static TMpvNote NoteOf(const mpv_event& event);
    void wakeUp();
    void post(std::function<void()> task);
    void work();
    void handleNote(const TMpvNote& note);
    void command(std::vector<QByteArray> arguments, quint64 tag = 0);
    void setProperty(const char* name, double value);
    void setFlag(const char* name, bool value);

    mpv_handle* fHandle = nullptr;
    QString fError;
    std::thread fWorker;
    std::mutex fQueueLock;
    std::condition_variable fQueueReady;
    std::deque<std::function<void()>> fTasks;
    bool fDrainWanted = false;
    bool fQuit = false;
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
