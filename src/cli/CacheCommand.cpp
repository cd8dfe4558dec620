// cache: the record cache that scans of the window and of the CLI share.

#include "app/AppFolders.h"
#include "cache/RecordCache.h"
#include "cli/Commands.h"
#include "model/NativeName.h"

#include <QCommandLineParser>
#include <QTextStream>

// The exit status is 2 unless exactly one action, clear or info, is given. It is 1 when Clear
// fails or Count gives -1 because the cache is off, and 0 otherwise.
int RunCacheCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The record cache keeps the records of scanned files, so that a folder opens again "
                       "quickly. 'clear' empties it; 'info' shows its file and how many entries it holds."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("ACTION"), QStringLiteral("clear or info"));
    // A result of -1 means go on; any other status, 0 after --help or 2 after a parse error, is
    // returned as it is.
    if (const int status = ParseCommandArguments(parser, args); status >= 0) return status;
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList positional = parser.positionalArguments();
    const QString action = positional.value(0);
    if (positional.size() != 1 || (action != QLatin1String("clear") && action != QLatin1String("info"))) {
        err << "Give clear or info\n" << parser.helpText();
        return 2;
    }

    // Constructing the object does not open the file. Clear or Count below makes the first use and
    // opens it.
    TRecordCache cache(TAppFolders::ForApplication().recordCacheFile());
    QString error;
    bool ok = true;
    if (action == QLatin1String("clear")) {
        ok = cache.Clear(&error);
        if (ok) out << "The record cache is empty: " << DisplayName(cache.File()) << "\n";
    } else {
        const qint64 count = cache.Count();
        ok = count >= 0;
        out << DisplayName(cache.File()) << "\n";
        if (ok) out << count << " entries\n";
    }
    // Shown once: a damaged file set aside, or why the cache is off.
    bool saidWhy = false;
    // Messages are taken after the action, because the action is what opens the file and may set
    // it aside or turn the cache off.
    for (const TRecordCache::TMessage& m : cache.TakeMessages()) {
        err << "vellumtone-cli: " << m.Text() << "\n";
        saidWhy = saidWhy || m.Kind == TRecordCache::TMessage::TKind::Off;
    }
    // Clear's error is printed only when no Off message already gave the reason. Info has no error
    // text of its own, so its failure relies on the messages.
    if (!ok && !saidWhy && !error.isEmpty()) err << "vellumtone-cli: " << error << "\n";
    return ok ? 0 : 1;
}
