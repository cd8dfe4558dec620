#pragma once
// What the player's tests share: waiting on the event loop, and the rule for missing tools
// (a skip on a developer's machine, a failure under CI=true).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace playertest {

inline bool onCi() {
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// Runs the event loop until the condition holds (true) or the limit passes (false).
inline bool spinUntil(const std::function<bool()>& condition, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace playertest

// A tool the test needs is missing: skip, or fail under CI=true.
#define PLAYER_REQUIRE(condition, what)                                                                      \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            if (playertest::onCi()) FAIL() << "missing under CI: " << what;                                  \
            GTEST_SKIP() << "missing: " << what;                                                             \
        }                                                                                                    \
    } while (false)
