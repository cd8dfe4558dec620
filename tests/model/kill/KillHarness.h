#pragma once
// The kill harness: a child process that stops itself at a chosen step of a write, for the
// test to kill it there with SIGKILL; and the steps to stop at.

#include "model/kill/RewritePlan.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <set>
#include <vector>

namespace killharness {

using rewriteplan::Plan;

inline QString childPath() {
    return QStringLiteral(VELLUM_REWRITE_CHILD);
}

inline QStringList childArgs(const QString& file, Plan plan, const QString& state, int stopAt,
                             const QStringList& extra = {}) {
    return QStringList{file,
                       plan == Plan::Grow     ? "grow"
                       : plan == Plan::Shrink ? "shrink"
                                              : "inplace",
                       state.isEmpty() ? "-" : state, QString::number(stopAt)} +
           extra;
}

// The steps a child passes, in order, from its output.
inline QStringList stepsOf(const QByteArray& out) {
    QStringList steps;
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        bool number = false;
        if (f.size() == 2 && (f[0].toInt(&number), number)) steps << QString::fromLatin1(f[1]);
    }
    return steps;
}

// A child that stops itself at its chosen step; the test then looks around and kills it.
class StoppedChild {
public:
    explicit StoppedChild(const QStringList& args, const QString& program = childPath()) {
        fProcess.start(program, args);
        if (!fProcess.waitForStarted(10000)) return;
        while (!fOut.contains("stopped\n")) {
            if (!fProcess.waitForReadyRead(60000)) break;
            fOut += fProcess.readAllStandardOutput();
        }
        fStopped = fOut.contains("stopped\n");
    }
    ~StoppedChild() { kill(); }
    bool stopped() const { return fStopped; }
    QByteArray output() const { return fOut; }
    // SIGKILL: no destructor, no cleanup runs in the child.
    bool kill() {
        if (fProcess.state() == QProcess::NotRunning) return false;
        fProcess.kill(); // SIGKILL
        fProcess.waitForFinished(60000);
        return fProcess.exitStatus() == QProcess::CrashExit;
    }

private:
    QProcess fProcess;
    QByteArray fOut;
    bool fStopped = false;
};

// Runs a child to its end, but kills it after ms if it has not finished by then.
inline bool killAfter(const QStringList& args, int ms) {
    QProcess p;
    p.start(childPath(), args);
    if (!p.waitForStarted(10000) || p.waitForFinished(ms)) return false;
    p.kill(); // SIGKILL
    p.waitForFinished(60000);
    return true;
}

// Every step, and of each run of blocks (copying into the new file, copying back) the
// first two, the middle one and the last two.
inline std::vector<int> killPoints(const QStringList& steps) {
    std::set<int> points;
    for (int i = 0; i < steps.size(); ++i) {
        const bool block = steps[i] == QLatin1String("Write") || steps[i] == QLatin1String("CopyBack");
        if (!block) {
            points.insert(i);
            continue;
        }
        if (i > 0 && steps[i - 1] == steps[i]) continue;
        int end = i;
        while (end + 1 < steps.size() && steps[end + 1] == steps[i]) ++end;
        for (const int k : {i, i + 1, (i + end) / 2, end - 1, end})
            if (k >= i && k <= end) points.insert(k);
    }
    return {points.begin(), points.end()};
}

} // namespace killharness
