// write and remove-tags: change files through the writing service.

#include "cli/Commands.h"
#include "cli/RecordOutput.h"
#include "fileops/CoverFiles.h"
#include "model/ImageMime.h"
#include "model/InputFile.h"
#include "model/NativeName.h"
#include "probe/FileKinds.h"
#include "probe/FileProbe.h"
#include "renamer/UndoJournal.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"
#include "service/ServiceOptions.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTextStream>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {
// Settings shared by the write commands, filled by parseCommon. The wmAuto start value is always
// overwritten there, either from the option or from the settings.
struct Common {
    QStringList files;
    int writeMode = wmAuto;
    bool json = false;
};

// Registers the options and the FILE argument that every write command shares. Each command adds
// its own options after this call and before parseCommon.
void addCommonOptions(QCommandLineParser& parser) {
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("write-mode"),
         QStringLiteral("Containers to write: id3v1, id3v2, apev2, id3v1+id3v2, apev2+id3v1, all, auto "
                        "(default: the settings file's, else auto). Ogg, FLAC, MP4 and WMA files always "
                        "get their own container."),
         QStringLiteral("MODE")});
    parser.addOption({QStringLiteral("keep-date"),
                      QStringLiteral("Keep the files' modification times (also when the settings say so).")});
    parser.addOption({QStringLiteral("write-read-only"),
                      QStringLiteral("Write read-only files too (they stay read-only); refused unless this "
                                     "or the settings say otherwise.")});
    parser.addOption(
        {QStringLiteral("json"), QStringLiteral("Print each file's new record as a JSON line.")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Music files."),
                                 QStringLiteral("FILE..."));
}

// Parses the shared options; returns -1 to go on, else the exit status.
int parseCommon(QCommandLineParser& parser, const QStringList& args, Common& common, bool filesGiven = true) {
    if (const int status = ParseCommandArguments(parser, args); status >= 0) return status;
    QTextStream err(stderr);
    // This is a local copy of the settings. The changes below take effect only through
    // SetServiceOptions at the end, and only after every check has passed.
    TServiceOptions options = ServiceOptions();
    common.writeMode = parser.isSet(QStringLiteral("write-mode"))
                           ? WriteModeFromName(parser.value(QStringLiteral("write-mode")))
                           : options.WriteMode;
    common.files = parser.positionalArguments();
    common.json = parser.isSet(QStringLiteral("json"));
    // A negative mode is how an unrecognised --write-mode name shows up.
    if (common.writeMode < 0) {
        err << "Unknown write mode: " << parser.value(QStringLiteral("write-mode")) << "\n";
        return 2;
    }
    // One comparison covers both cases. With filesGiven true, an empty list is an error; with
    // filesGiven false (--from-json), a non-empty list is an error.
    if (common.files.isEmpty() == filesGiven) {
        err << (filesGiven ? "No file given\n" : "Files come from --from-json; give none beside it\n")
            << parser.helpText();
        return 2;
    }
    options.WriteMode = common.writeMode;
    // These flags can only switch a behaviour on. When a flag is absent, the settings' value stays
    // as it is.
    if (parser.isSet(QStringLiteral("keep-date"))) options.KeepDate = true;
    if (parser.isSet(QStringLiteral("write-read-only"))) options.RespectReadOnly = false;
    // Installed before any file is touched, so every file of the command is written under the same
    // options.
    SetServiceOptions(options);
    return -1;
}

// Reports one file's outcome and what the user should know of it; returns whether it succeeded.
bool report(const Common& common, const QString& path, bool ok, const QString& error,
            const QStringList& notes) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    // JSON mode reads the file again after the change, so the line shows the stored state. A file
    // that can no longer be used gets Size -1, and the error goes in only on failure.
    if (common.json) {
        TMetaData record = ReadMetaData(path);
        if (!FileUseProblem(path).isEmpty()) record.Size = -1;
        out << RecordToJson(record, ok ? QString() : error, notes) << "\n";
        return ok;
    }
    // Text mode writes "done" to standard output and errors and notes to standard error. Standard
    // output is flushed first so the lines stay in order.
    const QString shown = DisplayName(path);
    if (ok) out << shown << ": done\n";
    out.flush();
    if (!ok) err << shown << ": " << DisplayName(error) << "\n";
    for (const QString& note : notes) err << shown << ": " << DisplayName(note) << "\n";
    return ok;
}

// An empty result means the file is accepted. Use problems are checked first, so a missing file
// reports that problem rather than "Not a supported music file".
QString checkFile(const QString& path) {
    if (const QString problem = FileUseProblem(path); !problem.isEmpty()) return problem;
    if (FileKind(path).isEmpty()) return QStringLiteral("Not a supported music file");
    return {};
}

// Runs change on each given file that checkFile accepts (absolute path; false and an
// error text on failure, failure when it gives none) and reports every file. 0 when all
// succeeded, else 1.

int changeEachFile(const Common& common, const QString& description, const QString& failure,
                   const std::function<bool(const QString& path, QString& error, QStringList& notes)>& change,
                   bool reportEach = true) {
    // Set to 1 on any failure, while the loop still tries every remaining file.
    int result = 0;
    // Every file's tags are kept before they change, so that `undo` can take the command back.
    TUndoJournal journal(UndoJournalFolder());
    QString undoProblem;
    // A journal that cannot start does not stop the command. The files are still changed, and the
    // reason is printed once at the end, prefixed "cannot be undone: ".
    if (!journal.Start(TUndoJournal::TContent::Tags, description, &undoProblem))
        undoProblem.prepend(QStringLiteral("cannot be undone: "));
    // Once undoProblem is set, no further states are recorded, so only the first recording failure
    // is kept and reported.
    SetUndoRecorder([&](const TMetaData& previous) {
        QString why;
        if (undoProblem.isEmpty() && !journal.RecordTagState(previous, &why)) undoProblem = why;
    });
    // Clears the recorder on every way out, because it captures the journal and undoProblem, which
    // die when this function returns.
    const auto stopRecording = qScopeGuard([] { SetUndoRecorder({}); });
    for (const QString& file : common.files) {
        const QString path = AbsolutePath(file);
        QString error = checkFile(path);
        QStringList notes;
        bool ok = error.isEmpty();
        if (ok) {
            ok = change(path, error, notes);
            // A change that fails without giving a reason gets the command's own failure text.
            if (!ok && error.isEmpty()) error = failure;
        }
        // With reportEach false the change prints its own line (as cover insert does), and only
        // its outcome counts for the result.
        if (reportEach ? !report(common, path, ok, error, notes) : !ok) result = 1;
    }
    if (!undoProblem.isEmpty()) QTextStream(stderr) << DisplayName(undoProblem) << "\n";
    return result;
}
} // namespace

namespace {
// The edits of one file from a JSON record: per key, the values to set (none: remove).
using TJsonEdits = QList<QPair<QString, QStringList>>;

// Reads records from JSON lines or one array; false with a reason for input that is not that.
bool readJsonEdits(const QByteArray& text, QStringList& paths, QHash<QString, TJsonEdits>& edits,
                   QString& error) {
    // After trimming, input that starts with "[" is parsed as one array; anything else is read
    // line by line, one object per non-blank line. Array elements that are not objects become
    // empty objects and then fail the "path" check.
    QList<QJsonObject> objects;
    const QByteArray trimmed = text.trimmed();
    if (trimmed.startsWith('[')) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(trimmed, &parseError);
        if (!doc.isArray()) {
            error =
                QStringLiteral("The JSON input is not an array of records: %1").arg(parseError.errorString());
            return false;
        }
        for (const QJsonValue& v : doc.array()) objects << v.toObject();
    } else {
        int lineNumber = 0;
        for (const QByteArray& line : text.split('\n')) {
            // Blank lines are counted too, so the reported number matches the line in the input.
            ++lineNumber;
            if (line.trimmed().isEmpty()) continue;
            QJsonParseError parseError;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
            if (!doc.isObject()) {
                error = QStringLiteral("Line %1 is not a JSON record: %2")
                            .arg(lineNumber)
                            .arg(parseError.errorString());
                return false;
            }
            objects << doc.object();
        }
    }
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const QJsonObject& o = objects[i];
        const QString path = o.value(QStringLiteral("path")).toString();
        if (path.isEmpty()) {
            // Records are numbered from 1 in messages, in input order.
            error = QStringLiteral("Record %1 has no \"path\"").arg(i + 1);
            return false;
        }
        TJsonEdits fileEdits;
        const QJsonObject fields = o.value(QStringLiteral("fields")).toObject();
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            QStringList values;
            // A string gives one value and an array of strings gives those values. Null, or an
            // empty array, gives an empty list, which removes the field.
            if (it->isString()) {
                values << it->toString();
            } else if (it->isArray()) {
                for (const QJsonValue& v : it->toArray()) {
                    if (!v.isString()) {
                        error = QStringLiteral("Record %1: the values of %2 must be texts")
                                    .arg(i + 1)
                                    .arg(it.key());
                        return false;
                    }
                    values << v.toString();
                }
            } else if (!it->isNull()) {
                error = QStringLiteral("Record %1: %2 must be a text, a list of texts or null")
                            .arg(i + 1)
                            .arg(it.key());
                return false;
            }
            // Keys are normalised like --set keys: " artist " becomes "ARTIST".
            fileEdits.append({it.key().trimmed().toUpper(), values});
        }
        // A path given as the CLI prints it: kept bytes written as \udcXX come back as those bytes.
        const QString absolute = AbsolutePath(path);
        // Paths keep their first-seen order without duplicates. A later record for the same file
        // appends its edits, which are then applied after the earlier ones.
        if (!edits.contains(absolute)) paths << absolute;
        edits[absolute] += fileEdits;
    }
    return true;
}

int writeFromJson(const Common& given, const QString& source) {
    QTextStream err(stderr);
    // "-" names standard input; any other value is read as a file, with the same batch size limit.
    const bool fromStdin = source == QLatin1String("-");
    const TInputFile input = fromStdin ? ReadInputStream(STDIN_FILENO, InputLimit::kBatch)
                                       : ReadInputFile(source, InputLimit::kBatch);
    if (!input.Ok()) {
        err << "Cannot read " << (fromStdin ? QStringLiteral("standard input") : DisplayName(source)) << ": "
            << input.Problem << "\n";
        return 2;
    }
    const QByteArray& text = input.Bytes;
    // A copy, because parseCommon required an empty file list here; the list is filled from the
    // records.
    Common common = given;
    QHash<QString, TJsonEdits> edits;
    QString error;
    if (!readJsonEdits(text, common.files, edits, error)) {
        err << DisplayName(error) << "\n";
        return 2;
    }
    if (common.files.isEmpty()) {
        err << "No record in the JSON input\n";
        return 2;
    }
    return changeEachFile(common, CommandDescription(QStringLiteral("write"), common.files.size()),
                          QStringLiteral("Could not write the file"),
                          [&](const QString& path, QString& error, QStringList& notes) {
                              TMetaData record = ReadMetaData(path);
                              // Edits run in record order on the file's current record, so a key
                              // set twice ends with the later values.
                              for (const auto& [key, values] : edits.value(path))
                                  record.SetValues(key, values);
                              return SaveMetaData(path, kSaveNormal, record, false, true, &error, -1, &notes);
                          });
}
} // namespace

// "write" with 1 gives "write, 1 file"; with 3 it gives "write, 3 files", and 0 gives "write, 0
// files".
QString CommandDescription(const QString& command, qsizetype count) {
    return count == 1 ? QStringLiteral("%1, 1 file").arg(command)
                      : QStringLiteral("%1, %2 files").arg(command).arg(count);
}

int RunWriteCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Changes tags of music files."));
    addCommonOptions(parser);
    parser.addOption(
        {QStringLiteral("set"),
         QStringLiteral("Set a field; repeat a key for several values; an empty value removes it."),
         QStringLiteral("KEY=VALUE")});
    parser.addOption(
        {QStringLiteral("remove"), QStringLiteral("Remove a field (repeatable)."), QStringLiteral("KEY")});
    parser.addOption({QStringLiteral("cover"),
                      QStringLiteral("Replace the pictures by this front cover image."),
                      QStringLiteral("IMAGE")});
    parser.addOption({QStringLiteral("from-json"),
                      QStringLiteral("Apply records in the shape 'read --json' prints (\"path\" and the "
                                     "\"fields\" to set; null removes a field), one object per line or an "
                                     "array, from FILE or '-' for standard input."),
                      QStringLiteral("FILE")});
    Common common;
    // The raw arguments are scanned before parsing, because parseCommon must know whether FILE
    // arguments are allowed. Both "--from-json FILE" and "--from-json=FILE" are recognised.
    const bool fromJson = args.contains(QStringLiteral("--from-json")) ||
                          std::any_of(args.begin(), args.end(), [](const QString& a) {
                              return a.startsWith(QStringLiteral("--from-json="));
                          });
    const int status = parseCommon(parser, args, common, !fromJson);
    if (status >= 0) return status;
    if (fromJson) return writeFromJson(common, parser.value(QStringLiteral("from-json")));

    QTextStream err(stderr);
    // A key given more than once gets all its values (in the order given); an empty value alone
    // removes the key.
    QList<QPair<QString, QStringList>> sets;
    // Each entry is split at its first "=", so the value may itself contain "=". "=x" and "x" are
    // refused because eq is 0 or -1. "--set artist=A --set ARTIST=B" gives ARTIST [A, B]; an empty
    // value after a non-empty one is ignored.
    for (const QString& s : parser.values(QStringLiteral("set"))) {
        const qsizetype eq = s.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            err << "--set needs KEY=VALUE: " << s << "\n";
            return 2;
        }
        const QString key = s.left(eq).trimmed().toUpper();
        // Tag text is Unicode: bytes of the command line that are not UTF-8 become U+FFFD.
        const QString value = WithoutRawBytes(s.mid(eq + 1));
        auto same = std::find_if(sets.begin(), sets.end(), [&](const auto& kv) { return kv.first == key; });
        if (same == sets.end())
            sets.append({key, value.isEmpty() ? QStringList{} : QStringList{value}});
        else if (!value.isEmpty())
            same->second << value;
    }
    const QStringList removes = parser.values(QStringLiteral("remove"));
    TEmbeddedArt cover;
    const bool withCover = parser.isSet(QStringLiteral("cover"));
    if (withCover) {
        const QString image = parser.value(QStringLiteral("cover"));
        // The type is decided from the file name before the file is read; an empty MIME means an
        // unsupported name.
        cover.MIME = MimeOfFile(image);
        if (cover.MIME.isEmpty()) {
            err << "The cover must be a .jpg, .jpeg, .png, .gif or .bmp file: " << DisplayName(image) << "\n";
            return 2;
        }
        TInputFile input = ReadInputFile(image, InputLimit::kPicture);
        if (!input.Ok()) {
            err << "Cannot read the cover " << DisplayName(image) << ": " << input.Problem << "\n";
            return 2;
        }
        cover.PData = std::move(input.Bytes);
        cover.PType = 3;
    }
    // Cover-only and field-only writes are both allowed; at least one of them must be asked for.
    const bool fieldsChanged = !sets.isEmpty() || !removes.isEmpty();
    if (!fieldsChanged && !withCover) {
        err << "Nothing to write: give --set, --remove or --cover\n";
        return 2;
    }

    return changeEachFile(common, CommandDescription(QStringLiteral("write"), common.files.size()),
                          QStringLiteral("Could not write the file"),
                          [&](const QString& path, QString& error, QStringList& notes) {
                              // The change is made on the file's record read under its write
                              // lock, so that a writer at the same time keeps its change too.
                              const auto change = [&](TMetaData& record) {
                                  // Sets run before removes, so a key that is both set and removed
                                  // ends up removed.
                                  for (const auto& [key, values] : sets) record.SetValues(key, values);
                                  for (const QString& key : removes) record.Delete(key.trimmed().toUpper());
                                  if (withCover) {
                                      record.ClearPictures();
                                      record.AddPicture(cover);
                                  }
                              };
                              return EditMetaData(path, !withCover, change, !fieldsChanged, !withCover,
                                                  &error, -1, &notes);
                          });
}

// Goes through changeEachFile, so removals are journalled like any write. Notes from the removal
// are not collected.
int RunRemoveTagsCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Removes tags from music files under the write mode."));
    addCommonOptions(parser);
    Common common;
    const int status = parseCommon(parser, args, common);
    if (status >= 0) return status;
    return changeEachFile(
        common, CommandDescription(QStringLiteral("remove tags"), common.files.size()),
        QStringLiteral("Could not remove the tags"),
        [](const QString& path, QString& error, QStringList&) { return RemoveTagsFromFile(path, &error); });
}

int RunCopyTagsCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Copies every field and picture of the first file onto the other files (their own fields "
        "that the first file lacks are removed). 'vellumtone-cli undo' takes it back."));
    addCommonOptions(parser);
    Common common;
    const int status = parseCommon(parser, args, common);
    if (status >= 0) return status;
    QTextStream err(stderr);
    // The first FILE is the source; at least one target must follow it.
    const QString from = AbsolutePath(common.files.takeFirst());
    if (common.files.isEmpty()) {
        err << "copy-tags: give the file to copy from and the files to copy onto\n";
        return 2;
    }
    // An unusable source ends the command with 1 before any target is touched or a journal is
    // started.
    if (const QString problem = checkFile(from); !problem.isEmpty()) {
        err << DisplayName(from) << ": " << DisplayName(problem) << "\n";
        return 1;
    }
    // Read once; each target gets a copy with Name set to its own path.
    const TMetaData source = ReadMetaData(from, true);
    return changeEachFile(common, CommandDescription(QStringLiteral("copy tags"), common.files.size()),
                          QStringLiteral("Could not write the file"),
                          [&](const QString& path, QString& error, QStringList& notes) {
                              TMetaData record = source;
                              record.Name = path;
                              return SaveMetaData(path, kSaveNormal, record, false, false, &error, -1,
                                                  &notes);
                          });
}

int RunCoverCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "cover extract: writes each file's first picture to a file named by the template in the file's "
        "folder "
        "(the picture's extension added when the name has none). cover insert: puts the picture file the "
        "template names (\".jpg\" added when it has no extension, \"*\" a wildcard) into each file as its "
        "front cover."));
    addCommonOptions(parser);
    parser.addPositionalArgument(QStringLiteral("ACTION"), QStringLiteral("extract or insert"));
    parser.addOption({QStringLiteral("template"),
                      QStringLiteral("The picture file's name (default \"cover\")."), QStringLiteral("T"),
                      QStringLiteral("cover")});
    parser.addOption(
        {QStringLiteral("overwrite"), QStringLiteral("extract: replace picture files that exist.")});
    parser.addOption({QStringLiteral("replace"), QStringLiteral("insert: replace covers the files have.")});
    parser.addOption({QStringLiteral("dry-run"), QStringLiteral("Only say what would be done.")});
    Common common;
    const int status = parseCommon(parser, args, common);
    if (status >= 0) return status;
    QTextStream out(stdout);
    QTextStream err(stderr);
    // ACTION arrives as the first FILE argument, because parseCommon takes every positional
    // argument as a file.
    const QString action = common.files.takeFirst();
    if ((action != QLatin1String("extract") && action != QLatin1String("insert")) || common.files.isEmpty()) {
        err << "cover: give extract or insert, then files\n";
        return 2;
    }
    const QString templateText = parser.value(QStringLiteral("template"));
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    const bool insert = action == QLatin1String("insert");
    // Picture files written are kept in the undo journal first, like any other write.
    std::optional<TUndoJournal> journal;
    TFileWriteNote note;
    // Only a real extract writes picture files and needs this journal; inserts are journalled
    // through changeEachFile. Unlike changeEachFile, a journal that cannot start stops the extract
    // before anything is written.
    if (!insert && !dryRun) {
        QString why;
        journal.emplace(UndoJournalFolder());
        if (!journal->Start(TUndoJournal::TContent::Files,
                            CommandDescription(QStringLiteral("extract cover"), common.files.size()), &why)) {
            err << "Nothing was written: " << DisplayName(why) << "\n";
            return 1;
        }
        // The callback captures the journal by reference, which outlives every call. For insert
        // and dry runs the note stays empty.
        note = [&journal](const QString& file, const QByteArray* previous, const QByteArray& written,
                          QString* error) {
            return journal->RecordFileWrite(file, previous, written, error);
        };
    }
    const auto one = [&](const QString& path) {
        return insert
                   ? InsertCoverFromFile(path, templateText, parser.isSet(QStringLiteral("replace")), dryRun)
                   : ExtractCoverToFile(path, templateText, parser.isSet(QStringLiteral("overwrite")), dryRun,
                                        note);
    };
    // Done reads "extracted" or "inserted", or "would-extract" / "would-insert" on a dry run.
    // Failed, and any status not listed, reads "failed".
    const auto word = [&](const TCoverResult& r) {
        switch (r.Status) {
        case TCoverResult::TStatus::Done:
            return QString(dryRun ? (insert ? "would-insert" : "would-extract")
                                  : (insert ? "inserted" : "extracted"));
        case TCoverResult::TStatus::Skipped:
            return QStringLiteral("skipped");
        case TCoverResult::TStatus::Failed:
            break;
        }
        return QStringLiteral("failed");
    };
    const auto print = [&](const TCoverResult& r) {
        if (common.json) {
            out << "{\"path\":" << JsonString(r.Path) << ",\"status\":" << JsonString(word(r));
            if (!r.PictureFile.isEmpty()) out << ",\"picture\":" << JsonString(r.PictureFile);
            if (!r.Message.isEmpty()) out << ",\"message\":" << JsonString(r.Message);
            out << "}\n";
        } else {
            out << word(r) << ": " << DisplayName(r.Path);
            if (!r.PictureFile.isEmpty()) out << (insert ? " <- " : " -> ") << DisplayName(r.PictureFile);
            if (!r.Message.isEmpty()) out << " (" << DisplayName(r.Message) << ")";
            out << "\n";
        }
    };
    // Extracts and dry runs use this loop. Only Failed makes the result 1; a skipped file does
    // not.
    if (!insert || dryRun) {
        int result = 0;
        for (const QString& file : common.files) {
            const QString path = AbsolutePath(file);
            TCoverResult r;
            if (const QString problem = checkFile(path); !problem.isEmpty())
                r = TCoverResult{path, {}, TCoverResult::TStatus::Failed, problem};
            else
                r = one(path);
            if (r.Status == TCoverResult::TStatus::Failed) result = 1;
            print(r);
        }
        return result;
    }
    // Inserting is journalled like any write; each file's line says what happened.
    return changeEachFile(
        common, CommandDescription(QStringLiteral("insert cover"), common.files.size()),
        QStringLiteral("Could not write the file"),
        [&](const QString& path, QString& error, QStringList&) {
            const TCoverResult r = one(path);
            print(r);
            // The result's message becomes the error text, and a skipped file counts as success.
            error = r.Message;
            return r.Status != TCoverResult::TStatus::Failed;
        },
        false);
}
