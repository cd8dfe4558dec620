// write and remove-tags: change files through the writing service.

#include "cli/Commands.h"
#include "cli/RecordOutput.h"
#include "model/ImageMime.h"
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
#include <QScopeGuard>
#include <QTextStream>
#include <algorithm>
#include <cerrno>
#include <functional>

namespace {
struct Common {
    QStringList files;
    int writeMode = wmAuto;
    bool json = false;
};

void addCommonOptions(QCommandLineParser& parser) {
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("write-mode"),
         QStringLiteral("Containers to write: id3v1, id3v2, apev2, id3v1+id3v2, apev2+id3v1, all, auto. "
                        "Ogg, FLAC, MP4 and WMA files always get their own container."),
         QStringLiteral("MODE"), QStringLiteral("auto")});
    parser.addOption({QStringLiteral("keep-date"), QStringLiteral("Keep the files' modification times.")});
    parser.addOption(
        {QStringLiteral("write-read-only"),
         QStringLiteral("Write read-only files too (they stay read-only); refused by default.")});
    parser.addOption(
        {QStringLiteral("json"), QStringLiteral("Print each file's new record as a JSON line.")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Music files."),
                                 QStringLiteral("FILE..."));
}

// Parses the shared options; returns -1 to go on, else the exit status.
int parseCommon(QCommandLineParser& parser, const QStringList& args, Common& common) {
    if (const int status = ParseCommandArguments(parser, args); status >= 0) return status;
    QTextStream err(stderr);
    common.writeMode = WriteModeFromName(parser.value(QStringLiteral("write-mode")));
    common.files = parser.positionalArguments();
    common.json = parser.isSet(QStringLiteral("json"));
    if (common.writeMode < 0) {
        err << "Unknown write mode: " << parser.value(QStringLiteral("write-mode")) << "\n";
        return 2;
    }
    if (common.files.isEmpty()) {
        err << "No file given\n" << parser.helpText();
        return 2;
    }
    TServiceOptions options = ServiceOptions();
    options.WriteMode = common.writeMode;
    options.KeepDate = parser.isSet(QStringLiteral("keep-date"));
    options.RespectReadOnly = !parser.isSet(QStringLiteral("write-read-only"));
    SetServiceOptions(options);
    return -1;
}

// Reports one file's outcome and what the user should know of it; returns whether it succeeded.
bool report(const Common& common, const QString& path, bool ok, const QString& error,
            const QStringList& notes) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (common.json) {
        TMetaData record = ReadMetaData(path);
        if (!FileUseProblem(path).isEmpty()) record.Size = -1;
        out << RecordToJson(record, ok ? QString() : error, notes) << "\n";
        return ok;
    }
    const QString shown = DisplayName(path);
    if (ok) out << shown << ": done\n";
    out.flush();
    if (!ok) err << shown << ": " << DisplayName(error) << "\n";
    for (const QString& note : notes) err << shown << ": " << DisplayName(note) << "\n";
    return ok;
}

QString checkFile(const QString& path) {
    if (const QString problem = FileUseProblem(path); !problem.isEmpty()) return problem;
    if (FileKind(path).isEmpty()) return QStringLiteral("Not a supported music file");
    return {};
}

// Runs change on each given file that checkFile accepts (absolute path; false and an
// error text on failure, failure when it gives none) and reports every file. 0 when all
// succeeded, else 1.
// "write, 3 files": how the undo journal names a command.
QString filesText(const QString& command, qsizetype count) {
    return count == 1 ? QStringLiteral("%1, 1 file").arg(command)
                      : QStringLiteral("%1, %2 files").arg(command).arg(count);
}

int changeEachFile(
    const Common& common, const QString& description, const QString& failure,
    const std::function<bool(const QString& path, QString& error, QStringList& notes)>& change) {
    int result = 0;
    // Every file's tags are kept before they change, so that `undo` can take the command back.
    TUndoJournal journal(UndoJournalFolder());
    QString undoProblem;
    if (!journal.Start(TUndoJournal::TContent::Tags, description, &undoProblem))
        undoProblem.prepend(QStringLiteral("cannot be undone: "));
    SetUndoRecorder([&](const TMetaData& previous) {
        QString why;
        if (undoProblem.isEmpty() && !journal.RecordTagState(previous, &why)) undoProblem = why;
    });
    const auto stopRecording = qScopeGuard([] { SetUndoRecorder({}); });
    for (const QString& file : common.files) {
        const QString path = AbsolutePath(file);
        QString error = checkFile(path);
        QStringList notes;
        bool ok = error.isEmpty();
        if (ok) {
            ok = change(path, error, notes);
            if (!ok && error.isEmpty()) error = failure;
        }
        if (!report(common, path, ok, error, notes)) result = 1;
    }
    if (!undoProblem.isEmpty()) QTextStream(stderr) << DisplayName(undoProblem) << "\n";
    return result;
}
} // namespace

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
    Common common;
    const int status = parseCommon(parser, args, common);
    if (status >= 0) return status;

    QTextStream err(stderr);
    // A key given more than once gets all its values (in the order given); an empty value alone
    // removes the key.
    QList<QPair<QString, QStringList>> sets;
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
        QFile f;
        cover.MIME = MimeOfFile(image);
        if (cover.MIME.isEmpty()) {
            err << "The cover must be a .jpg, .jpeg, .png, .gif or .bmp file: " << DisplayName(image) << "\n";
            return 2;
        }
        if (!OpenNative(f, image, QIODevice::ReadOnly)) {
            err << "Cannot read the cover " << DisplayName(image) << ": " << SystemErrorText(errno) << "\n";
            return 2;
        }
        cover.PData = f.readAll();
        cover.PType = 3;
    }
    const bool fieldsChanged = !sets.isEmpty() || !removes.isEmpty();
    if (!fieldsChanged && !withCover) {
        err << "Nothing to write: give --set, --remove or --cover\n";
        return 2;
    }

    return changeEachFile(common, filesText(QStringLiteral("write"), common.files.size()),
                          QStringLiteral("Could not write the file"),
                          [&](const QString& path, QString& error, QStringList& notes) {
                              TMetaData record = ReadMetaData(path, !withCover);
                              for (const auto& [key, values] : sets) record.SetValues(key, values);
                              for (const QString& key : removes) record.Delete(key.trimmed().toUpper());
                              if (withCover) {
                                  record.ClearPictures();
                                  record.AddPicture(cover);
                              }
                              return SaveMetaData(path, kSaveNormal, record, !fieldsChanged, !withCover,
                                                  &error, -1, &notes);
                          });
}

int RunRemoveTagsCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Removes tags from music files under the write mode."));
    addCommonOptions(parser);
    Common common;
    const int status = parseCommon(parser, args, common);
    if (status >= 0) return status;
    return changeEachFile(
        common, filesText(QStringLiteral("remove tags"), common.files.size()),
        QStringLiteral("Could not remove the tags"),
        [](const QString& path, QString& error, QStringList&) { return RemoveTagsFromFile(path, &error); });
}
