// format and match: the template language on the command line.

#include "cli/Commands.h"
#include "cli/RecordOutput.h"
#include "model/NativeName.h"
#include "probe/FileProbe.h"
#include "service/ReadMetaData.h"
#include "templates/Pattern.h"
#include "templates/Template.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <cstdio>

namespace {
// Accepts "%d" or a single digit 1 to 9 between "%" and "d", optionally preceded by "." or "0".
// For example "%d", "%3d", "%.2d" and "%02d" match, while "%10d", "%.0d" and "%2x" do not. The
// expression is static, so it is compiled once and shared by every call.
bool isNumberFormat(const QString& format) {
    static const QRegularExpression form(QStringLiteral("^%(?:[.0]?[1-9])?d$"));
    return form.match(format).hasMatch();
}
} // namespace

// Returns 2 for a usage problem, 1 when at least one file could not be used, and 0 otherwise.
// Files are handled in the order given, and each one yields a line (or a JSON object) even after
// an earlier file failed.
int RunFormatCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Expands a template with the tags of each file and prints the text, one line per file."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("template"),
                      QStringLiteral("The template, e.g. \"%artist% - %title%\"."), QStringLiteral("T")});
    parser.addOption(
        {QStringLiteral("relative-to"),
         QStringLiteral("Make %filepath%, %fullfilenameext% and %workpath% relative to the folder "
                        "of this file."),
         QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("forward-slashes"),
                      QStringLiteral("Write those paths with '/' even when they are in backslash form.")});
    parser.addOption({QStringLiteral("track-format"),
                      QStringLiteral("Digits of track numbers: %d, %.2d, %.3d."), QStringLiteral("F"),
                      QStringLiteral("%.2d")});
    parser.addOption({QStringLiteral("disc-format"),
                      QStringLiteral("Digits of disc numbers: %d, %.2d, %.3d."), QStringLiteral("F"),
                      QStringLiteral("%d")});
    parser.addOption({QStringLiteral("json"), QStringLiteral("One JSON object per line per file.")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Music files."),
                                 QStringLiteral("FILE..."));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // A non-negative result is already the exit status (for example after help or a parse error),
    // so the command ends before any check of its own.
    if (const int status = ParseCommandArguments(parser, args); status >= 0) return status;
    const QStringList files = parser.positionalArguments();
    TTemplateOptions options;
    options.TrackFormat = parser.value(QStringLiteral("track-format"));
    options.DiscFormat = parser.value(QStringLiteral("disc-format"));
    QString problem;
    // Only the first problem is reported. A missing template wins over missing files, which wins
    // over a bad track or disc format; the help text follows the message.
    if (!parser.isSet(QStringLiteral("template")))
        problem = QStringLiteral("No template given");
    else if (files.isEmpty())
        problem = QStringLiteral("No file given");
    else if (!isNumberFormat(options.TrackFormat) || !isNumberFormat(options.DiscFormat))
        problem = QStringLiteral("A number format is %d, %.2d or %.3d");
    if (!problem.isEmpty()) {
        err << problem << "\n" << parser.helpText();
        return 2;
    }
    // The folder of the given file is used, not the file: "--relative-to /music/list.m3u" gives
    // "/music".
    if (parser.isSet(QStringLiteral("relative-to")))
        options.RelativeTo = QFileInfo(AbsolutePath(parser.value(QStringLiteral("relative-to")))).path();
    options.ForwardSlashes = parser.isSet(QStringLiteral("forward-slashes"));
    // The working folder is fixed once, from the process's current directory, for every file of
    // this run.
    options.WorkFolder = QDir::currentPath();
    const TTemplate templ(parser.value(QStringLiteral("template")));
    const bool json = parser.isSet(QStringLiteral("json"));
    int status = 0;
    for (const QString& file : files) {
        const QString path = AbsolutePath(file);
        // Checked without opening, so a FIFO named like music never blocks the command.
        const QString reason = FileUseProblem(file);
        QString text;
        if (reason.isEmpty()) {
            // Only files that passed the check are read and expanded, so a rejected file leaves
            // the counter unchanged and the next usable file gets the following number.
            text = templ.Expand(ReadMetaData(path), options);
            // The counter counts the files processed, as in a batch operation of the window.
            ++options.Counter;
        } else {
            // The failure is remembered for the exit status, but the loop goes on with the
            // remaining files.
            status = 1;
        }
        // In JSON mode a rejected file is reported on standard output as an "error" member, not on
        // standard error, so every file gets exactly one object.
        if (json) {
            out << "{\"path\":" << JsonString(path);
            if (reason.isEmpty())
                out << ",\"text\":" << JsonString(text);
            else
                out << ",\"error\":" << JsonString(reason);
            out << "}\n";
        } else if (reason.isEmpty()) {
            // As bytes: an expansion that holds a file name that is not UTF-8 stays usable as a name.
            out.flush();
            const QByteArray bytes = NativeName(text) + '\n';
            // These bytes bypass the text stream, which is why it is flushed above and stdout is
            // flushed here; otherwise buffered text and raw bytes could come out of order.
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
            std::fflush(stdout);
        } else {
            // Flushing standard output first keeps the outputs in file order when both streams go
            // to the same terminal.
            out.flush();
            err << DisplayName(file) << ": " << DisplayName(reason) << "\n";
            err.flush();
        }
    }
    return status;
}

// Prints one JSON object per source, in argument order, and returns 0 once the arguments are
// valid. Nothing that MatchInto leaves in a record makes the command fail.
int RunMatchCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Takes field values out of each source text with a pattern such as \"%artist% - %title%\" "
        "and prints them as one JSON object per line."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("pattern"), QStringLiteral("The pattern."), QStringLiteral("P")});
    parser.addOption(
        {QStringLiteral("join-with-space"),
         QStringLiteral("A placeholder that occurs again adds its value after a space (else directly).")});
    parser.addPositionalArgument(QStringLiteral("SOURCE"),
                                 QStringLiteral("Texts to take apart, e.g. file names."),
                                 QStringLiteral("SOURCE..."));
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (const int status = ParseCommandArguments(parser, args); status >= 0) return status;
    const QStringList sources = parser.positionalArguments();
    if (!parser.isSet(QStringLiteral("pattern")) || sources.isEmpty()) {
        // When both are missing, the message names the source, because that test is made first.
        err << (sources.isEmpty() ? "No source given\n" : "No pattern given\n") << parser.helpText();
        return 2;
    }
    const TPattern pattern(parser.value(QStringLiteral("pattern")));
    const bool join = parser.isSet(QStringLiteral("join-with-space"));
    for (const QString& source : sources) {
        // A fresh record for each source keeps fields matched in one source out of the next
        // source's output.
        TMetaData record;
        pattern.MatchInto(source, record, join);
        out << "{\"source\":" << JsonString(source) << ",\"fields\":" << FieldsToJson(record) << "}\n";
    }
    return 0;
}
