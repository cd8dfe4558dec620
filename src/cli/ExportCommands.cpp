// export and playlist: documents about files through export scripts, and playlists.

#include "app/AppFolders.h"
#include "cli/Commands.h"
#include "cli/RecordOutput.h"
#include "export/ExportRun.h"
#include "export/Playlist.h"
#include "model/NativeName.h"
#include "probe/FileProbe.h"
#include "processing/TransformScript.h"
#include "service/ReadMetaData.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

namespace {

// The files named on the command line and under --folder, or a usage error in *problem.
QStringList inputFiles(const QCommandLineParser& parser, QString* problem) {
    // Positional files are made absolute and come first, in the order given; the music files found
    // under --folder are appended after them.
    QStringList files;
    for (const QString& file : parser.positionalArguments()) files << AbsolutePath(file);
    if (parser.isSet(QStringLiteral("folder"))) {
        const QString folder = AbsolutePath(parser.value(QStringLiteral("folder")));
        // errno is read straight after the failed ListFolder call, so no other call may run in
        // between and overwrite it.
        if (!ListFolder(folder).Ok) {
            *problem =
                QStringLiteral("cannot read folder %1: %2").arg(DisplayName(folder), SystemErrorText(errno));
            // An empty list with *problem set; callers test the problem, not the list.
            return {};
        }
        // A fresh set for each call, filled by CollectMusicFiles while it walks the folder.
        QSet<QPair<quint64, quint64>> seen;
        CollectMusicFiles(folder, parser.isSet(QStringLiteral("recursive")), seen, files);
    }
    // This one message covers both cases: no file and no --folder given, and a folder that holds
    // no music files.
    if (files.isEmpty()) *problem = QStringLiteral("give files or --folder DIR");
    return files;
}

// Reads each file; one that cannot be used is reported (text or JSON) and left out.
std::vector<TMetaData> readRecords(const QStringList& files, bool json, QTextStream& out, QTextStream& err,
                                   const char* command, int* status) {
    // Reading goes on after a bad file. Only usable files reach the result, so its indices need
    // not match those of files. Example: three files with the second unusable give two records and
    // *status 1.
    std::vector<TMetaData> records;
    // Reserves room for every file, which is the most the vector can hold.
    records.reserve(size_t(files.size()));
    for (const QString& file : files) {
        const QString reason = FileUseProblem(file);
        if (reason.isEmpty()) {
            records.push_back(ReadMetaData(file));
            continue;
        }
        *status = 1;
        // In JSON mode the error line goes to out, between the other JSON lines, so a reader of
        // stdout sees every file. In text mode it goes to err.
        if (json)
            out << "{\"path\":" << JsonString(file) << ",\"error\":" << JsonString(reason) << "}\n";
        else
            err << command << ": " << DisplayName(file) << ": " << DisplayName(reason) << "\n";
    }
    return records;
}

// A script by file path, or by name in the scripts folder and then among the shipped ones.
TExportScript findScript(const QString& nameOrFile, QString* problem) {
    // A name with a '/' or ending in .tse (any case) is taken as a path. So "page.TSE" loads from
    // the current folder and is never searched for by name.
    if (nameOrFile.contains(QLatin1Char('/')) ||
        nameOrFile.endsWith(QLatin1String(".tse"), Qt::CaseInsensitive)) {
        // The script may come back invalid; RunExportCommand checks IsValid and reports
        // script.Error.
        return LoadExportScript(AbsolutePath(nameOrFile));
    }
    const TAppFolders folders = TAppFolders::ForApplication();
    // The user's scripts folder is searched before the shipped one, so a user script shadows a
    // shipped script of the same name.
    for (const QString& folder : {folders.scriptsFolder, folders.shippedScriptsFolder}) {
        if (folder.isEmpty()) continue;
        const std::vector<TExportScript> scripts = LoadExportScripts(folder);
        const int at = FindExportScript(scripts, nameOrFile);
        // FindExportScript gives a negative index when no script has the name; the first folder
        // with a match wins.
        if (at >= 0) return scripts[size_t(at)];
    }
    *problem = QStringLiteral("no export script named \"%1\" (see --list)").arg(nameOrFile);
    // A default script together with *problem; the caller reports the problem before looking at
    // the script.
    return {};
}

void listScripts(QTextStream& out, bool json) {
    const TAppFolders folders = TAppFolders::ForApplication();
    // Same precedence as findScript: the user's scripts come first, and a shipped script is added
    // only if no user script has its name.
    std::vector<TExportScript> scripts = LoadExportScripts(folders.scriptsFolder);
    for (TExportScript& shipped : LoadExportScripts(folders.shippedScriptsFolder))
        if (FindExportScript(scripts, shipped.Name) < 0) scripts.push_back(std::move(shipped));
    for (const TExportScript& s : scripts) {
        if (json) {
            out << "{\"name\":" << JsonString(s.Name) << ",\"path\":" << JsonString(s.Path)
                << ",\"notes\":" << JsonString(s.Settings.Notes) << ",\"structure\":[";
            const QStringList structure = s.Structure();
            // A comma goes before every element but the first, which keeps the JSON array valid
            // for zero, one or many lines.
            for (int i = 0; i < structure.size(); ++i) out << (i ? "," : "") << JsonString(structure[i]);
            out << "]";
            // Invalid scripts are still listed, with their error, so a broken script shows up in
            // --list.
            if (!s.IsValid()) out << ",\"error\":" << JsonString(s.Error);
            out << "}\n";
            continue;
        }
        // The notes follow the name only when there are any.
        out << s.Name << (s.Settings.Notes.isEmpty() ? QString() : QStringLiteral(" — ") + s.Settings.Notes)
            << "\n";
        for (const QString& line : s.Structure()) out << "    " << line << "\n";
        if (!s.IsValid()) out << "    error: " << s.Error << "\n";
    }
}

} // namespace

int RunExportCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a document about files (an HTML page, a CSV table, an XML list …) through an "
                       "export script."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("script"), QStringLiteral("The export script: its name or a .tse file."),
                      QStringLiteral("NAME|FILE")});
    parser.addOption(
        {QStringLiteral("list"), QStringLiteral("List the export scripts and their structure.")});
    parser.addOption(
        {QStringLiteral("out"),
         QStringLiteral("The output file (instead of the script's $file_name); every output stays in "
                        "its folder."),
         QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("encoding"),
                      QStringLiteral("utf-8, utf-16 or ansi (instead of the script's)."),
                      QStringLiteral("ENC")});
    parser.addOption({QStringLiteral("bom"), QStringLiteral("Write a byte-order mark (UTF-8, UTF-16).")});
    parser.addOption(
        {QStringLiteral("folder"), QStringLiteral("Export the music files of DIR."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("recursive"), QStringLiteral("With --folder: subfolders too.")});
    parser.addOption({QStringLiteral("dry-run"),
                      QStringLiteral("Only show the files the export would write (or why it is refused).")});
    parser.addOption(
        {QStringLiteral("json"), QStringLiteral("JSON lines: the files written, then a summary.")});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Music files, in the order to export."),
                                 QStringLiteral("FILE..."));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Adds --scripts-folder, which LoadScriptsOption reads further down.
    AddScriptsOption(parser);
    // A status of zero or more means parsing already settled the run (help or a parse error); a
    // negative status means go on.
    if (const int status = ParseCommandArguments(parser, args); status >= 0) return status;
    const bool json = parser.isSet(QStringLiteral("json"));
    // --list wins over every other option and always exits 0.
    if (parser.isSet(QStringLiteral("list"))) {
        listScripts(out, json);
        return 0;
    }
    QString problem;
    // Each check runs only while problem is still empty, so only the first usage problem is
    // reported. Usage problems end with exit status 2.
    if (!parser.isSet(QStringLiteral("script")))
        problem = QStringLiteral("give --script NAME|FILE (see --list)");
    QStringList files;
    if (problem.isEmpty()) files = inputFiles(parser, &problem);
    TExportScript script;
    if (problem.isEmpty()) script = findScript(parser.value(QStringLiteral("script")), &problem);
    if (!problem.isEmpty()) {
        err << "export: " << problem << "\n";
        return 2;
    }
    // A script that was found but failed to load also ends with 2, naming its path.
    if (!script.IsValid()) {
        err << "export: " << DisplayName(script.Path) << ": " << script.Error << "\n";
        return 2;
    }
    // A copy, so --encoding and --bom override the script's settings without touching
    // script.Settings.
    TExportSettings settings = script.Settings;
    if (parser.isSet(QStringLiteral("encoding"))) {
        // Lowercased first, so "UTF-8" and "Ansi" are accepted too.
        const QString enc = parser.value(QStringLiteral("encoding")).toLower();
        if (enc != QLatin1String("utf-8") && enc != QLatin1String("utf-16") && enc != QLatin1String("ansi")) {
            err << "export: --encoding takes utf-8, utf-16 or ansi\n";
            return 2;
        }
        settings.Encoding = ParseExportEncoding(enc);
    }
    // --bom can only switch the mark on; nothing here switches off a mark the script asks for.
    if (parser.isSet(QStringLiteral("bom"))) settings.WriteBom = true;

    TExportOptions options;
    // Output file names pass through the switched-on transform scripts.
    LoadScriptsOption(parser, true);
    options.TransformFileName = [](const QString& name) {
        return ApplyTransforms(name, QStringLiteral("sourcestring"));
    };
    // Relative paths in the export resolve against --folder when it is given, otherwise against
    // the current folder.
    options.WorkFolder = parser.isSet(QStringLiteral("folder"))
                             ? AbsolutePath(parser.value(QStringLiteral("folder")))
                             : AbsolutePath(QDir::currentPath());
    if (parser.isSet(QStringLiteral("out"))) {
        const QString target = AbsolutePath(parser.value(QStringLiteral("out")));
        options.FileName = target;
    }
    // Becomes 1 when readRecords skips an unusable file; the export still runs with the others.
    int status = 0;
    // Records are read on a dry run too, because PlanExport needs them to work out the output
    // names.
    const std::vector<TMetaData> records = readRecords(files, json, out, err, "export", &status);
    if (parser.isSet(QStringLiteral("dry-run"))) {
        const TExportPlan plan = PlanExport(script, settings, records, options);
        for (const QString& file : plan.Paths) {
            if (json)
                out << "{\"output\":" << JsonString(file) << ",\"status\":\"would-write\"}\n";
            else
                out << "Would write " << DisplayName(file) << "\n";
        }
        // The would-write paths are printed first, then the refusal. A plan error ends with 1
        // whatever status holds.
        if (!plan.Error.isEmpty()) {
            if (json)
                out << "{\"script\":" << JsonString(script.Name) << ",\"error\":" << JsonString(plan.Error)
                    << "}\n";
            else
                err << "export: " << plan.Error << "\n";
            return 1;
        }
        return status;
    }
    const TExportResult result = RunExport(script, settings, records, options);
    if (json) {
        for (const QString& file : result.Files) out << "{\"output\":" << JsonString(file) << "}\n";
        // "exported" counts the records, that is the usable files, not the files given.
        out << "{\"script\":" << JsonString(script.Name) << ",\"exported\":" << records.size()
            << ",\"entries\":" << result.Entries << ",\"warnings\":[";
        for (int i = 0; i < result.Warnings.size(); ++i)
            out << (i ? "," : "") << JsonString(result.Warnings[i]);
        out << "]";
        if (!result.Error.isEmpty()) out << ",\"error\":" << JsonString(result.Error);
        out << "}\n";
    } else {
        for (const QString& file : result.Files) out << "Wrote " << DisplayName(file) << "\n";
        // out is flushed before the warnings go to err, so on a shared terminal they appear after
        // the "Wrote" lines.
        out.flush();
        for (const QString& warning : result.Warnings) err << "export: warning: " << warning << "\n";
        if (!result.Error.isEmpty()) err << "export: " << result.Error << "\n";
    }
    // A failed export gives 1; otherwise status, which is 1 if some input file was skipped.
    return result.Ok() ? status : 1;
}

int RunPlaylistCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Saves files as a playlist in the order given, or with --read lists the files a playlist "
        "names."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("format"),
                      QStringLiteral("m3u, m3u8 or pls (default: from --out, else m3u8)."),
                      QStringLiteral("FORMAT")});
    parser.addOption(
        {QStringLiteral("out"),
         QStringLiteral("The playlist to write; the format's extension is added unless it has it."),
         QStringLiteral("FILE")});
    parser.addOption(
        {QStringLiteral("read"), QStringLiteral("List the files of this playlist."), QStringLiteral("FILE")});
    parser.addOption(
        {QStringLiteral("folder"), QStringLiteral("The music files of DIR."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("recursive"), QStringLiteral("With --folder: subfolders too.")});
    parser.addOption({QStringLiteral("json"), QStringLiteral("One JSON object per line.")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Music files, in playlist order."),
                                 QStringLiteral("FILE..."));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // This command adds no --scripts-folder option; playlists run no transforms here.
    if (const int status = ParseCommandArguments(parser, args); status >= 0) return status;
    const bool json = parser.isSet(QStringLiteral("json"));

    // With --read every option that writes a playlist is ignored.
    if (parser.isSet(QStringLiteral("read"))) {
        const TPlaylistRead read = ReadPlaylist(AbsolutePath(parser.value(QStringLiteral("read"))));
        if (!read.Error.isEmpty()) {
            if (json)
                out << "{\"error\":" << JsonString(read.Error) << "}\n";
            else
                err << "playlist: " << read.Error << "\n";
            return 1;
        }
        for (const QString& file : read.Files) {
            if (json) {
                out << "{\"path\":" << JsonString(file) << "}\n";
            } else {
                // out is flushed before the raw write, so text still held in QTextStream's buffer
                // comes out first.
                out.flush();
                // NativeName's bytes go to stdout through fwrite, skipping QTextStream's encoding,
                // so each name is written byte for byte.
                const QByteArray bytes = NativeName(file) + '\n';
                std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
                std::fflush(stdout);
            }
        }
        for (const QString& missing : read.Missing) {
            if (json)
                out << "{\"missing\":" << JsonString(missing) << "}\n";
            else
                err << "playlist: missing: " << missing << "\n";
        }
        // Files the playlist names but that are missing make the exit status 1, even when every
        // other file was listed.
        return read.Missing.isEmpty() ? 0 : 1;
    }

    // Writing a playlist needs --out; without it the exit status is 2.
    if (!parser.isSet(QStringLiteral("out"))) {
        err << "playlist: give --out FILE (or --read FILE)\n";
        return 2;
    }
    QString target = AbsolutePath(parser.value(QStringLiteral("out")));
    // M3u8 is the starting value. With --format the target gets that format's extension. Without
    // --format, an extension PlaylistFormatOfPath recognizes picks the format, and otherwise the
    // format's extension is added. So "--out list.pls" writes pls, and "--out list" gets the
    // extension of the format held in format.
    TPlaylistFormat format = TPlaylistFormat::M3u8;
    if (parser.isSet(QStringLiteral("format"))) {
        if (!ParsePlaylistFormat(parser.value(QStringLiteral("format")), &format)) {
            err << "playlist: --format takes m3u, m3u8 or pls\n";
            return 2;
        }
        target = WithPlaylistExtension(target, format);
    } else if (!PlaylistFormatOfPath(target, &format)) {
        target = WithPlaylistExtension(target, format);
    }
    QString problem;
    // Files are gathered only after the target and format are settled, so --out and --format
    // errors are reported first.
    const QStringList files = inputFiles(parser, &problem);
    if (!problem.isEmpty()) {
        err << "playlist: " << problem << "\n";
        return 2;
    }
    int status = 0;
    std::vector<TPlaylistEntry> entries;
    // Only usable files become entries, so entries.size() and the "files" count in the message
    // leave out skipped ones.
    for (const TMetaData& record : readRecords(files, json, out, err, "playlist", &status))
        entries.push_back(PlaylistEntryOf(record));
    const TPlaylistSave saved = SavePlaylist(target, entries, format);
    if (json) {
        out << "{\"output\":" << JsonString(target) << ",\"entries\":" << entries.size() << ",\"warnings\":[";
        for (int i = 0; i < saved.Warnings.size(); ++i)
            out << (i ? "," : "") << JsonString(saved.Warnings[i]);
        out << "]";
        if (!saved.Error.isEmpty()) out << ",\"error\":" << JsonString(saved.Error);
        out << "}\n";
    } else {
        if (saved.Error.isEmpty())
            out << "Wrote " << DisplayName(target) << " (" << entries.size() << " files)\n";
        out.flush();
        for (const QString& warning : saved.Warnings) err << "playlist: warning: " << warning << "\n";
        if (!saved.Error.isEmpty()) err << "playlist: " << saved.Error << "\n";
    }
    // A save error gives 1; otherwise status, which is 1 if an input file was skipped.
    return saved.Error.isEmpty() ? status : 1;
}
