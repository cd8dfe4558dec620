// undo: takes back the last command that changed files, of the window or of the CLI.

#include "app/AppFolders.h"
#include "cli/Commands.h"
#include "cli/RecordOutput.h"
#include "model/NativeName.h"
#include "renamer/UndoJournal.h"

#include <QCommandLineParser>
#include <QTextStream>

// The undo command and the commands that write files both call this, so they read and write the
// same journal folder.
QString UndoJournalFolder() {
    return TAppFolders::ForApplication().undoJournalFolder();
}

namespace {
// Gives the word used in the text listing and in the JSON "kind" member. A value outside the
// listed kinds gives an empty string.
QString kindName(TUndoJournal::TEntryKind kind) {
    switch (kind) {
    case TUndoJournal::TEntryKind::TagState:
        return QStringLiteral("tags");
    case TUndoJournal::TEntryKind::FileMove:
        return QStringLiteral("move");
    case TUndoJournal::TEntryKind::FileRename:
        return QStringLiteral("rename");
    case TUndoJournal::TEntryKind::FolderRename:
        return QStringLiteral("folder");
    case TUndoJournal::TEntryKind::FileCreated:
        return QStringLiteral("created");
    case TUndoJournal::TEntryKind::FileReplaced:
        return QStringLiteral("replaced");
    }
    return {};
}
} // namespace

int RunUndoCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Takes back the last command that changed files (tags, renames, moves), newest change "
                       "first. Undoing tags twice makes the change again."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("dry-run"), QStringLiteral("Only show what would be undone.")});
    parser.addOption({QStringLiteral("json"), QStringLiteral("One JSON object per line per change.")});
    if (const int status = ParseCommandArguments(parser, args); status >= 0) return status;
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    const bool json = parser.isSet(QStringLiteral("json"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    TUndoJournal journal(UndoJournalFolder());
    // The description is taken before Undo runs, so the header line names what the undo starts
    // from.
    const QString description = journal.Description();
    const TUndoJournal::TUndoReport report = journal.Undo(dryRun);
    // A refusal with no outcomes means nothing was tried: exit 1 with only the refusal. A refusal
    // that comes with outcomes is printed after the list instead.
    if (!report.Refusal.isEmpty() && report.Outcomes.isEmpty()) {
        err << report.Refusal << "\n";
        return 1;
    }
    // JSON mode has no header line, so standard output holds only the objects, one per change.
    if (!json) out << (dryRun ? "Would undo: " : "Undoing: ") << description << "\n";
    for (const TUndoJournal::TOutcome& o : report.Outcomes) {
        const TUndoJournal::TEntry& e = o.Entry;
        // Only these three kinds carry an old path to go back to; the "back_to" member and the
        // "->" form are used for them alone.
        const bool file = e.Kind == TUndoJournal::TEntryKind::FileMove ||
                          e.Kind == TUndoJournal::TEntryKind::FileRename ||
                          e.Kind == TUndoJournal::TEntryKind::FolderRename;
        if (json) {
            out << "{\"kind\":" << JsonString(kindName(e.Kind)) << ",\"path\":" << JsonString(e.Path);
            if (file) out << ",\"back_to\":" << JsonString(e.OldPath);
            // A dry run attempts nothing, so it has no "restored" member.
            if (!dryRun) out << ",\"restored\":" << (o.Restored ? "true" : "false");
            if (!o.Problem.isEmpty()) out << ",\"problem\":" << JsonString(o.Problem);
            out << "}\n";
            continue;
        }
        // A rename prints as "new.mp3 -> old.mp3", a tag state as "tags of x.mp3", and a created
        // or replaced file as "the file x.mp3".
        const QString what = file
                                 ? QStringLiteral("%1 -> %2").arg(DisplayName(e.Path), DisplayName(e.OldPath))
                             : e.Kind == TUndoJournal::TEntryKind::TagState
                                 ? QStringLiteral("tags of %1").arg(DisplayName(e.Path))
                                 : QStringLiteral("the file %1").arg(DisplayName(e.Path));
        if (dryRun)
            out << "  " << kindName(e.Kind) << ": " << what << "\n";
        else if (o.Restored)
            out << "  restored " << what << "\n";
        else
            err << "  not restored " << what << ": " << DisplayName(o.Problem) << "\n";
    }
    if (!report.Refusal.isEmpty()) err << report.Refusal << "\n";
    // A dry run always ends with 0. A real undo ends with 1 when any change failed, even if others
    // were restored.
    return report.Failed() > 0 && !dryRun ? 1 : 0;
}
