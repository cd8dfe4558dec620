// save_child: one save of a music file through the writing service, for the kill tests.
//   save_child FILE STATE STOP [TITLE]
// Sets a title long enough to grow the file's leading tag and saves in the "all" write mode,
// which changes ID3v2, APEv2 and ID3v1 of an MP3 at once; given a TITLE, sets that one in the
// ID3v2 write mode only. Steps are printed as rewrite_child
// prints them; at index STOP (-1: never) the child stops itself for the test to kill it.

#include "model/FileRewrite.h"
#include "probe/FileKinds.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: save_child FILE STATE STOP\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString state = std::strcmp(argv[2], "-") == 0 ? QString() : QString::fromLocal8Bit(argv[2]);
    const long stopAt = std::strtol(argv[3], nullptr, 10);
    long index = 0;
    TFileRewrite::setFaultHook([&](TFileRewrite::TStep step) {
        if (step == TFileRewrite::TStep::Unnamed) return false;
        std::printf("%ld %s\n", index, TFileRewrite::StepName(step));
        if (index++ == stopAt) {
            std::printf("stopped\n");
            std::fflush(stdout);
            ::raise(SIGSTOP);
        }
        std::fflush(stdout);
        return false;
    });
    TFileRewrite::SetJournalFolder(state);
    TMetaData record = ReadMetaData(file);
    const bool titleGiven = argc > 4;
    record.SetField(QStringLiteral("TITLE"),
                    titleGiven ? QString::fromLocal8Bit(argv[4]) : QString(3000, QLatin1Char('t')));
    QString error;
    if (!SaveMetaData(file, 0, record, false, true, &error, titleGiven ? wmID3v2 : wmAll)) {
        std::printf("error: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("done\n");
    return 0;
}
