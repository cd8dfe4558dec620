/*
 * Runs the read command: it parses the options, fixes the read mode that picks which tag type
 * feeds the fields, then reads each named file and prints its record as a JSON line or a text
 * block. A file that cannot be used still gets a record that holds only its absolute path and a
 * size of -1. In text mode that file's reason goes to stderr instead of a record. The exit status
 * is 2 for bad arguments, 1 when any file could not be read, and 0 otherwise.
 */
#include "cli/Commands.h"
#include "cli/RecordOutput.h"
#include "model/NativeName.h"
#include "probe/FileProbe.h"
#include "service/ReadMetaData.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>

namespace {
// Why a path cannot be read, or empty when it can.
QString unreadableReason(const QString& path) {
    // Checked without opening, so a FIFO named like music never blocks the command.
    return FileUseProblem(path);
}
} // namespace

int RunReadCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows the tags and audio properties of music files."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("json"), QStringLiteral("One JSON object per line per file.")});
    parser.addOption({QStringLiteral("pictures"), QStringLiteral("Load the embedded pictures too.")});
    parser.addOption({QStringLiteral("read-mode"),
                      QStringLiteral("Which of ID3v1, ID3v2, APE feeds the fields (default: the "
                                     "settings file's, else id3v2)."),
                      QStringLiteral("id3v1|id3v2|ape")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Music files to read."),
                                 QStringLiteral("FILE..."));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // A non-negative status ends the command here with that exit code; a negative one lets it go
    // on.
    if (const int status = ParseCommandArguments(parser, args); status >= 0) return status;
    // An explicit --read-mode wins over the stored ReadMode(); ReadModeFromName gives a negative
    // value for a name it does not know, which is rejected just below.
    const int mode = parser.isSet(QStringLiteral("read-mode"))
                         ? ReadModeFromName(parser.value(QStringLiteral("read-mode")))
                         : ReadMode();
    const QStringList files = parser.positionalArguments();
    if (mode < 0 || files.isEmpty()) {
        // When the mode is unknown and no file is given, only the read-mode message is printed;
        // both cases exit with 2 after the help text.
        err << (mode < 0 ? "Unknown read mode\n" : "No file given\n") << parser.helpText();
        return 2;
    }
    // Set once before the loop, so every ReadMetaData call below reads with the same mode.
    SetReadMode(mode);
    const bool json = parser.isSet(QStringLiteral("json"));
    const bool pictures = parser.isSet(QStringLiteral("pictures"));
    int status = 0;
    for (const QString& file : files) {
        const QString reason = unreadableReason(file);
        TMetaData record;
        if (reason.isEmpty()) {
            record = ReadMetaData(AbsolutePath(file), pictures);
        } else {
            // The failed record keeps only the absolute path and a size of -1, which marks it as
            // failed; the exit status becomes 1 but the other files are still read.
            record.Name = AbsolutePath(file);
            record.Size = -1;
            status = 1;
        }
        // In JSON mode a failed file still gets its line, with the reason in the error member.
        if (json) {
            out << RecordToJson(record, reason) << "\n";
        } else if (reason.isEmpty()) {
            out << RecordToText(record) << "\n";
        } else {
            // stdout is flushed first so that, on a shared terminal, the message comes after the
            // records already printed.
            out.flush();
            err << DisplayName(file) << ": " << DisplayName(reason) << "\n";
            err.flush();
        }
    }
    return status;
}
