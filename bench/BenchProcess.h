#pragma once
// Peak resident memory of another program, as a user's machine sees it. A child's peak starts
// at the peak of the process it was forked from, so the program is run from a small process of
// its own: the benchmark runs itself again with "--peak-of PROGRAM ARGS..." (RunPeakOf, first
// thing in main), which runs the program and prints its peak.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// In main, before anything else: when asked, runs argv[2...] with its output dropped, prints
// its peak resident memory in KiB (-1 when it could not run) and returns true.
inline bool RunPeakOf(int argc, char** argv) {
    if (argc <= 2 || std::strcmp(argv[1], "--peak-of") != 0) return false;
    long kb = -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDOUT_FILENO);
        ::execv(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) != 127)
        kb = usage.ru_maxrss;
    std::printf("%ld\n", kb);
    return true;
}

// Peak resident memory (KiB) of program run with args; -1 when it could not be run.
inline long PeakKb(const QString& program, const QStringList& args,
                   const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/proc/self/exe"), QStringList{QStringLiteral("--peak-of"), program} + args);
    p.waitForFinished(-1);
    bool ok = false;
    const long kb = p.readAllStandardOutput().trimmed().toLong(&ok);
    return ok ? kb : -1;
}

// Seconds program takes with args (its standard output in *out when given, else dropped); a
// failure is reported on stderr.
inline double TimedRun(const QString& program, const QStringList& args,
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                       QByteArray* out = nullptr) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessEnvironment(env);
    if (!out) p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    p.waitForFinished(-1);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    if (out) *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "%s %s: exit %d\n%s", qPrintable(program),
                     qPrintable(args.join(QLatin1Char(' '))), p.exitCode(),
                     p.readAllStandardError().constData());
    return seconds;
}
