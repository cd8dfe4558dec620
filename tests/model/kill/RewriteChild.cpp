// rewrite_child: one rewrite of a file, for the kill tests of TFileRewrite.
//   rewrite_child FILE grow|shrink|inplace STATE STOP [--named] [--fail=STEP] [--allow-read-only]
//   [--as-user=UID] rewrite_child - recover STATE -1 [--as-user=UID]
// STATE is the journal folder ("-": none). Every step the rewrite passes is printed as
// "<index> <step>"; at index STOP (-1: never) the child prints "stopped" and stops itself,
// for the test to kill it there. --named: as on a file system without unnamed files;
// --fail: that step fails every time. Exit status 0 when the rewrite succeeded. "recover"
// runs the recovery of the journal instead and prints what it reports.

#include "model/FileRewrite.h"
#include "model/kill/RewritePlan.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: rewrite_child FILE grow|shrink STATE STOP [options]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const auto plan = std::strcmp(argv[2], "shrink") == 0    ? rewriteplan::Plan::Shrink
                      : std::strcmp(argv[2], "inplace") == 0 ? rewriteplan::Plan::InPlace
                                                             : rewriteplan::Plan::Grow;
    const QString state = std::strcmp(argv[3], "-") == 0 ? QString() : QString::fromLocal8Bit(argv[3]);
    const long stopAt = std::strtol(argv[4], nullptr, 10);
    bool named = false;
    bool allowReadOnly = false;
    std::string failing;
    for (int i = 5; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--named")
            named = true;
        else if (arg == "--allow-read-only")
            allowReadOnly = true;
        else if (arg.rfind("--fail=", 0) == 0)
            failing = arg.substr(7);
        else if (arg.rfind("--as-user=", 0) == 0) {
            const uid_t uid = uid_t(std::stoul(arg.substr(10)));
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(uid)) != 0 || ::setuid(uid) != 0) {
                std::perror("setuid");
                return 2;
            }
        }
    }

    if (std::strcmp(argv[2], "recover") == 0) {
        TFileRewrite::SetJournalFolder(state);
        const TFileRewrite::TRecoveryReport report = TFileRewrite::RecoverPendingWrites();
        for (const QString& line : report.completed) std::printf("completed: %s\n", qPrintable(line));
        for (const QString& line : report.failed) std::printf("failed: %s\n", qPrintable(line));
        std::printf("removed: %d\n", report.removedLeftovers);
        return 0;
    }

    long index = 0;
    TFileRewrite::setFaultHook([&](TFileRewrite::TStep step) {
        const char* name = TFileRewrite::StepName(step);
        if (step == TFileRewrite::TStep::Unnamed) return named;
        std::printf("%ld %s\n", index, name);
        if (index++ == stopAt) {
            std::printf("stopped\n");
            std::fflush(stdout);
            ::raise(SIGSTOP);
        }
        std::fflush(stdout);
        return failing == name;
    });
    TFileRewrite::SetJournalFolder(state);
    if (plan == rewriteplan::Plan::InPlace) {
        QString error;
        if (!rewriteplan::RunInPlace(file, allowReadOnly, &error)) {
            std::printf("error: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("done\n");
        return 0;
    }
    TFileRewrite rw(file);
    rw.setAllowReadOnly(allowReadOnly);
    if (!rewriteplan::Run(rw, plan)) {
        std::printf("error: %s\n", qPrintable(rw.errorString()));
        return 1;
    }
    std::printf("done\n");
    return 0;
}
