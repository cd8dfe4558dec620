// Playback through libmpv: how long from the play call to the start of audio (mpv's playback
// restart) for each file, and how long each engine call holds the calling thread (the
// window's), which must never wait for mpv. Audio goes to mpv's null output.
//
//   play_bench [--repeat N] FILE...

#include "player/MpvEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

bool SpinUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// Times one engine call on this thread.
long VoluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Wall time says how long the thread was held (on a busy machine that includes time the
// scheduler gave to others); voluntary context switches say whether the call itself went to
// sleep, waiting for a lock or for mpv.
struct CallTimes {
    std::vector<double> micros;
    std::map<std::string, double> worst;
    std::map<std::string, long> sleeps;
    template <class F> void operator()(const char* name, F&& call) {
        const long switches = VoluntarySwitches();
        const auto start = Clock::now();
        call();
        micros.push_back(Micros(Clock::now() - start));
        sleeps[name] += VoluntarySwitches() - switches;
        worst[name] = std::max(worst[name], micros.back());
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList files;
    int repeat = 30;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--repeat") && i + 1 < args.size())
            repeat = args[++i].toInt();
        else
            files << args[i];
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: play_bench [--repeat N] FILE...\n");
        return 2;
    }
    TMpvOptions options;
    options.AudioOutput = QStringLiteral("null");
    TMpvEngine engine(options);
    if (!engine.isReady()) {
        std::fprintf(stderr, "libmpv: %s\n", qPrintable(engine.error()));
        return 1;
    }
    bool started = false, seeked = false;
    QString failure;
    QObject::connect(&engine, &TPlaybackEngine::started, [&] { started = true; });
    QObject::connect(&engine, &TPlaybackEngine::seeked, [&] { seeked = true; });
    QObject::connect(&engine, &TPlaybackEngine::failed, [&](const QString& why) { failure = why; });

    CallTimes calls;
    std::printf("%-40s %10s %10s %10s\n", "file", "start p50", "start p90", "seek p50");
    for (const QString& file : files) {
        std::vector<double> startMs, seekMs;
        for (int r = 0; r < repeat; ++r) {
            started = seeked = false;
            failure.clear();
            const auto begin = Clock::now();
            calls("load", [&] { engine.load(file, 50); });
            if (!SpinUntil([&] { return started || !failure.isEmpty(); }, 10000) || !failure.isEmpty()) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(file),
                             qPrintable(failure.isEmpty() ? "no start" : failure));
                break;
            }
            startMs.push_back(Micros(Clock::now() - begin) / 1000);
            const auto seekBegin = Clock::now();
            calls("seek", [&] { engine.seek(0.5); });
            if (SpinUntil([&] { return seeked; }, 5000))
                seekMs.push_back(Micros(Clock::now() - seekBegin) / 1000);
            calls("volume", [&] { engine.setVolume(r % 100); });
            calls("pause", [&] { engine.setPaused(true); });
            calls("resume", [&] { engine.setPaused(false); });
            calls("stop", [&] { engine.stop(); });
        }
        std::printf("%-40s %8.2fms %8.2fms %8.2fms\n", qPrintable(file.section('/', -1)),
                    Percentile(startMs, 0.5), Percentile(startMs, 0.9), Percentile(seekMs, 0.5));
    }
    const double worst =
        calls.micros.empty() ? 0 : *std::max_element(calls.micros.begin(), calls.micros.end());
    std::printf("engine calls on this thread: %zu, p50 %.1f us, p99 %.1f us, max %.1f us\n",
                calls.micros.size(), Percentile(calls.micros, 0.5), Percentile(calls.micros, 0.99), worst);
    long sleeps = 0;
    for (const auto& [name, micros] : calls.worst) {
        std::printf("  %-7s max %8.1f us, went to sleep %ld times\n", name.c_str(), micros, calls.sleeps[name]);
        sleeps += calls.sleeps[name];
    }
    if (sleeps > 0) {
        std::printf("FAIL: engine calls waited %ld times\n", sleeps);
        return 1;
    }
    return 0;
}
