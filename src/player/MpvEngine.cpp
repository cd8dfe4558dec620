/*
 * Runs audio through libmpv from a private worker thread. The constructor sets mpv's options,
 * initializes it, watches time-pos and duration, starts the worker and installs the wakeup
 * callback. Every call from the owner's thread is queued with post(); the worker runs the queued
 * tasks, and when wakeUp() has flagged events it copies each one into a TMpvNote and hands the
 * batch to the owner's event loop. There handleNote() matches the notes against the wanted load
 * and emits the engine's signals. Each load gets a fresh tag; its reply gives the playlist entry,
 * and start and end events of any other entry are ignored.
 */
#include "player/MpvEngine.h"

#include "app/Settings.h"
#include "model/NativeName.h"

#include <QMetaObject>
#include <clocale>
#include <cstring>
#include <mpv/client.h>
#include <utility>

namespace {
// reply_userdata tags of the two observed properties, which tell their change events apart in
// handleNote().
enum : quint64 { kObservePosition = 1, kObserveLength = 2 };

const mpv_node* MapValue(const mpv_node& node, const char* key) {
    // Linear search by key; null when the node is not a map, has no list or lacks the key.
    if (node.format != MPV_FORMAT_NODE_MAP || !node.u.list) return nullptr;
    for (int i = 0; i < node.u.list->num; ++i)
        if (std::strcmp(node.u.list->keys[i], key) == 0) return &node.u.list->values[i];
    return nullptr;
}
} // namespace

TMpvEngine::TMpvEngine(const TMpvOptions& options, QObject* parent) : TPlaybackEngine(parent) {
    // libmpv refuses to start under a locale whose numbers are not written the C way.
    std::setlocale(LC_NUMERIC, "C");
    fHandle = mpv_create();
    // On failure fHandle stays null, so isReady() is false and load() emits failed with this text.
    if (!fHandle) {
        fError = QStringLiteral("libmpv could not be started");
        return;
    }
    // Kept alive until the options are set, since the table holds its constData() pointer.
    const QByteArray audioOutput = options.AudioOutput.toUtf8();
    // Audio only, and nothing mpv would otherwise pick up on its own: configuration files,
    // scripts, downloaders, files beside the music file, the terminal, key bindings.
    const std::pair<const char*, const char*> settings[] = {
        {"config", "no"},
        {"terminal", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"osc", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
        {"resume-playback", "no"},
        {"vo", "null"},
        {"vid", "no"},
        {"audio-display", "no"},
        {"cover-art-auto", "no"},
        {"sub-auto", "no"},
        {"audio-file-auto", "no"},
        {"idle", "yes"},
        {"keep-open", "no"},
        {"volume-max", "100"},
        {"audio-client-name", "vellumtone"},
        {"ao", audioOutput.constData()},
    };
    // Return codes are not checked; initialization goes on whatever each option gave.
    for (const auto& [name, value] : settings) mpv_set_option_string(fHandle, name, value);
    if (const int code = mpv_initialize(fHandle); code < 0) {
        fError = QString::fromUtf8(mpv_error_string(code));
        // A failed start destroys the handle and leaves the engine not ready, with mpv's reason in
        // fError.
        mpv_terminate_destroy(fHandle);
        fHandle = nullptr;
        return;
    }
    // The tags come back as reply_userdata of each property change.
    mpv_observe_property(fHandle, kObservePosition, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(fHandle, kObserveLength, "duration", MPV_FORMAT_DOUBLE);
    fWorker = std::thread([this] { work(); });
    // The callback receives this engine as its data pointer and only sets a flag, since it runs on
    // mpv's threads.
    mpv_set_wakeup_callback(
        fHandle, [](void* self) { static_cast<TMpvEngine*>(self)->wakeUp(); }, this);
}

TMpvEngine::~TMpvEngine() {
    if (!fHandle) return;
    // The callback is removed first so mpv's threads stop reaching this object; the worker is then
    // told to quit and joined, and only then is the handle destroyed, so no task runs on a
    // destroyed handle.
    mpv_set_wakeup_callback(fHandle, nullptr, nullptr);
    {
        std::lock_guard<std::mutex> lock(fQueueLock);
        fQuit = true;
    }
    fQueueReady.notify_one();
    fWorker.join();
    // Waits for mpv's threads: the one call that blocks, made once when the program ends.
    mpv_terminate_destroy(fHandle);
}

// Runs on any of mpv's threads: it may not call mpv.
void TMpvEngine::wakeUp() {
    {
        std::lock_guard<std::mutex> lock(fQueueLock);
        // A flag, not a count: many wakeups before the worker runs lead to one drain.
        fDrainWanted = true;
    }
    fQueueReady.notify_one();
}

void TMpvEngine::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(fQueueLock);
        fTasks.push_back(std::move(task));
    }
    fQueueReady.notify_one();
}

// The one thread that calls mpv while the engine lives: the owner's thread only queues work
// here, so it never waits on mpv's locks.
void TMpvEngine::work() {
    for (;;) {
        std::deque<std::function<void()>> tasks;
        bool drain = false;
        {
            std::unique_lock<std::mutex> lock(fQueueLock);
            // The predicate guards against spurious wakeups.
            fQueueReady.wait(lock, [this] { return fQuit || fDrainWanted || !fTasks.empty(); });
            // Quitting wins: tasks and events still waiting are dropped.
            if (fQuit) return;
            // The whole queue is taken under the lock and run without it, so post() never waits on
            // an mpv call.
            tasks.swap(fTasks);
            drain = std::exchange(fDrainWanted, false);
        }
        // Queued commands are issued before events are collected, in the order they were posted.
        for (const auto& task : tasks) task();
        if (!drain) continue;
        std::vector<TMpvNote> notes;
        // A timeout of 0 never waits: it hands over what is queued.
        for (;;) {
            const mpv_event* event = mpv_wait_event(fHandle, 0);
            if (!event || event->event_id == MPV_EVENT_NONE) break;
            // Each event is copied before the next mpv_wait_event(), which may reuse its memory.
            notes.push_back(NoteOf(*event));
        }
        // The batch is handled in order on the owner's thread, where all load state lives.
        if (!notes.empty())
            QMetaObject::invokeMethod(
                this,
                [this, notes = std::move(notes)] {
                    for (const TMpvNote& note : notes) handleNote(note);
                },
                Qt::QueuedConnection);
    }
}

TMpvNote TMpvEngine::NoteOf(const mpv_event& event) {
    // Only fields handleNote() reads are copied. A load's reply gives the entry from the command
    // result; an end's own error replaces the event's; a property change keeps its value only in
    // double format, any other format leaving HasValue false.
    TMpvNote note;
    note.Event = int(event.event_id);
    note.Tag = event.reply_userdata;
    note.Error = event.error;
    switch (event.event_id) {
    case MPV_EVENT_COMMAND_REPLY:
        if (const mpv_node* id =
                MapValue(static_cast<const mpv_event_command*>(event.data)->result, "playlist_entry_id");
            id && id->format == MPV_FORMAT_INT64)
            note.Entry = id->u.int64;
        break;
    case MPV_EVENT_START_FILE:
        note.Entry = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
        break;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        note.Entry = end->playlist_entry_id;
        note.Reason = int(end->reason);
        note.Error = end->error;
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* property = static_cast<const mpv_event_property*>(event.data);
        note.HasValue = property->format == MPV_FORMAT_DOUBLE;
        if (note.HasValue) note.Value = *static_cast<const double*>(property->data);
        break;
    }
    default:
        break;
    }
    return note;
}

void TMpvEngine::handleNote(const TMpvNote& note) {
    switch (note.Event) {
    case MPV_EVENT_COMMAND_REPLY:
        // Replies with tag 0 (stop, seek, properties) and replies of replaced loads are ignored.
        if (fWantedLoad == 0 || note.Tag != fWantedLoad) return;
        if (note.Error < 0) {
            // A failed load clears the wanted load, so its later events are ignored too.
            fWantedLoad = 0;
            emit failed(QString::fromUtf8(mpv_error_string(note.Error)));
            return;
        }
        fEntry = note.Entry;
        return;
    case MPV_EVENT_START_FILE:
        // Only the wanted load's entry counts; position and length restart at 0 for it.
        if (fWantedLoad != 0 && note.Entry == fEntry) {
            fEntryStarted = true;
            fPosition = fLength = 0;
        }
        return;
    case MPV_EVENT_PLAYBACK_RESTART:
        if (!fEntryStarted) return;
        // The first playback restart of the entry is its start; later ones come from seeks.
        if (!fAudioRunning) {
            fAudioRunning = true;
            emit started();
        } else {
            emit seeked();
        }
        return;
    case MPV_EVENT_END_FILE:
        // Events for other entries are ignored: the file replaced by a new loadfile ends with its
        // own entry id, which never equals fEntry (-1 or the new id).
        if (fWantedLoad == 0 || note.Entry != fEntry) return;
        fWantedLoad = 0;
        fEntry = -1;
        fEntryStarted = fAudioRunning = false;
        // Any reason not listed emits nothing.
        switch (note.Reason) {
        case MPV_END_FILE_REASON_EOF:
            emit ended();
            break;
        case MPV_END_FILE_REASON_ERROR:
            emit failed(QString::fromUtf8(mpv_error_string(note.Error)));
            break;
        case MPV_END_FILE_REASON_REDIRECT:
            // A playlist dressed as a music file: its entries are not ours to play.
            command({"stop"});
            emit failed(QStringLiteral("not a music file"));
            break;
        default:
            break;
        }
        return;
    case MPV_EVENT_PROPERTY_CHANGE:
        // Values count only while the wanted entry runs; the tag picks which field they set.
        if (!fEntryStarted || !note.HasValue) return;
        if (note.Tag == kObservePosition)
            fPosition = note.Value;
        else if (note.Tag == kObserveLength)
            fLength = note.Value;
        return;
    default:
        return;
    }
}

void TMpvEngine::command(std::vector<QByteArray> arguments, quint64 tag) {
    if (!fHandle) return;
    // The byte arrays move into the task and live until the command is issued on the worker.
    post([this, arguments = std::move(arguments), tag] {
        std::vector<const char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const QByteArray& argument : arguments) argv.push_back(argument.constData());
        // mpv expects a null-terminated argument array.
        argv.push_back(nullptr);
        // mpv copies the arguments before it returns.
        mpv_command_async(fHandle, tag, argv.data());
    });
}

void TMpvEngine::setProperty(const char* name, double value) {
    if (fHandle)
        post([this, name, value]() mutable {
            // value is a copy captured in the lambda, made mutable so its address can be passed;
            // reply tag 0 makes handleNote() ignore the reply.
            mpv_set_property_async(fHandle, 0, name, MPV_FORMAT_DOUBLE, &value);
        });
}

void TMpvEngine::setFlag(const char* name, bool value) {
    // MPV_FORMAT_FLAG takes an int, 1 or 0.
    int flag = value ? 1 : 0;
    if (fHandle)
        post([this, name, flag]() mutable {
            mpv_set_property_async(fHandle, 0, name, MPV_FORMAT_FLAG, &flag);
        });
}

void TMpvEngine::load(const QString& path, int volume) {
    if (!fHandle) {
        emit failed(fError);
        return;
    }
    // Pre-increment never yields 0, which means no load: the third load gets tag 3.
    fWantedLoad = ++fLoadCount;
    fEntry = -1;
    fEntryStarted = fAudioRunning = false;
    fPosition = fLength = 0;
    // Volume and unpause are queued before loadfile, so the worker applies them first.
    setProperty("volume", volume);
    setFlag("pause", false);
    // An absolute path never reads as a URL or an option to mpv.
    command({"loadfile", NativeName(AbsolutePath(path)), "replace"}, fWantedLoad);
}

void TMpvEngine::setPaused(bool paused) {
    setFlag("pause", paused);
}

void TMpvEngine::stop() {
    // Clearing the wanted load first makes handleNote() ignore the stopped entry's end, so no
    // signal follows a stop.
    fWantedLoad = 0;
    fEntry = -1;
    fEntryStarted = fAudioRunning = false;
    fPosition = fLength = 0;
    command({"stop"});
}

void TMpvEngine::seek(double seconds) {
    // position() reports the target at once; the seconds go out with three decimals, 12.3456 as
    // "12.346".
    fPosition = seconds;
    command({"seek", QByteArray::number(seconds, 'f', 3), "absolute+exact"});
}

void TMpvEngine::setVolume(int percent) {
    setProperty("volume", percent);
}

bool SoundSwitchedOff(const TSettings& settings) {
    // Only the exact value "1" switches sound off through the environment.
    return settings.boolValue(QStringLiteral("NoSound")) ||
           qEnvironmentVariable("VELLUMTONE_NOSOUND") == QLatin1String("1");
}

std::unique_ptr<TPlaybackEngine> MakePlaybackEngine(const TSettings& settings, QString* error) {
    if (SoundSwitchedOff(settings)) return nullptr;
    TMpvOptions options;
    options.AudioOutput = settings.stringValue(QStringLiteral("AudioOutput"));
    // The environment picks among the same outputs (tests: null).
    const QString fromEnvironment = qEnvironmentVariable("VELLUMTONE_AUDIO_OUTPUT");
    const TSettingKey* key = TSettings::findKey(QStringLiteral("Settings"), QStringLiteral("AudioOutput"));
    // The environment value replaces the setting only when it is one of the setting key's listed
    // choices.
    if (key && QString::fromLatin1(key->choices).split(QLatin1Char('|')).contains(fromEnvironment))
        options.AudioOutput = fromEnvironment;
    auto engine = std::make_unique<TMpvEngine>(options);
    if (!engine->isReady()) {
        // A failed engine is discarded; its reason goes to *error when one was given.
        if (error) *error = engine->error();
        return nullptr;
    }
    return engine;
}
