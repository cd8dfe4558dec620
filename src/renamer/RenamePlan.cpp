/*
 * Plans a rename without changing anything on disk. Each record's template is expanded into path
 * components, transformed, cut to length, and given a status by claim. A file that claims its
 * target pulls along companion files sharing its stem and, when restructuring with MoveAll, the
 * rest of its source folder; folders left empty are listed last. TPlanner keeps the run's state:
 * case-folded claimed targets and folders, moving sources, and cached folder listings. Rows are
 * appended in order, and derived rows carry their parent row's index.
 */
#include "renamer/RenamePlan.h"

#include "model/NativeName.h"
#include "probe/FileKinds.h"
#include "processing/TransformScript.h"
#include "service/ReadMetaData.h"
#include "templates/PathNames.h"

#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <sys/stat.h>

namespace {

// SupportTokens keeps at most this many tokens; later ones are dropped.
constexpr int kMaxSupportTokens = 10;

// The result of lstat: a symbolic link is described as itself, not what it points to. The default
// value means "does not exist".
struct TIdentity {
    bool Exists = false;
    bool Folder = false;
    dev_t Device = 0;
    ino_t Inode = 0;
};

TIdentity identityOf(const QString& path) {
    struct stat st {};
    // Any lstat failure is treated as the path not existing.
    if (::lstat(NativeName(path).constData(), &st) != 0) return {};
    return {true, S_ISDIR(st.st_mode), st.st_dev, st.st_ino};
}

// Length in bytes of the native file name encoding, which is what the path limits count.
int byteLength(const QString& text) {
    return int(NativeName(text).size());
}

// The extension with its dot; a name that starts with its only dot has none.
QString extensionOf(const QString& fileName) {
    // "song.mp3" gives ".mp3", "a.b.c" gives ".c", ".hidden" and "noext" give "".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.mid(dot) : QString();
}

// Whether every component of path below root is a plain name.
bool staysUnder(const QString& path, const QString& root) {
    // With root "/m", "/m/a/b.mp3" passes, while "/m/a/../x" fails on ".." and "/m//x" on the
    // empty part. A root of "/" skips only its single character.
    if (!IsInside(path, root)) return false;
    const QString rest = path.mid(root == QLatin1String("/") ? 1 : root.size() + 1);
    const QStringList parts = rest.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString& p) {
        return p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..");
    });
}

// The planner's state over one run.
class TPlanner {
public:
    // Tokens stay empty unless companions are wanted, and the destination is set only when
    // restructuring with a non-empty root; a trailing slash is dropped except on "/".
    TPlanner(const QList<TMetaData>& records, const TRenameOptions& options)
        : fRecords(records), fOptions(options), fTemplate(options.Pattern.trimmed()),
          fTokens(options.RenameCompanions ? SupportTokens(options.SupportExtensions) : QStringList()) {
        if (options.Restructure && !options.DestinationRoot.trimmed().isEmpty())
            fDestination = AbsolutePath(options.DestinationRoot.trimmed());
        if (fDestination.size() > 1 && fDestination.endsWith(QLatin1Char('/'))) fDestination.chop(1);
    }

    // Records are planned in order, so an earlier record wins a name and a later one gets Taken.
    // Emptied folders come last because they need every target and moved source.
    TRenamePlan Run() {
        for (int i = 0; i < fRecords.size(); ++i) planFile(i);
        if (fOptions.Restructure && fOptions.MoveAll && fOptions.DeleteEmpty) planEmptiedFolders();
        return fPlan;
    }

private:
    // The status of a move to target, and the target claimed when it is free.
    TRenameStatus claim(const QString& oldPath, const QString& target, const QString& root,
                        TRenameStatus free = TRenameStatus::Ok) {
        // Checks run cheapest first: lengths, then the root, then identity, then earlier claims,
        // and only then the disk. free lets carried entries report Carried instead of Ok.
        if (byteLength(target) > kMaxPathBytes || byteLength(FileNameOf(target)) > kMaxNameBytes)
            return TRenameStatus::TooLong;
        if (!staysUnder(target, root)) return TRenameStatus::Outside;
        if (target == oldPath) return TRenameStatus::Unchanged;
        // Names equal but for case are one name on the FAT and exFAT disks of music players.
        const QString key = target.toCaseFolded();
        // A target matching a folder another target needs is also Taken: a file cannot take a
        // folder's name.
        if (fClaimed.contains(key) || fClaimedFolders.contains(key)) return TRenameStatus::Taken;
        // A folder on the way that another row makes a file, or a file in the way on disk.
        for (QString up = ParentFolder(target); IsInside(up, root); up = ParentFolder(up)) {
            // A folder on the way that another row made a file blocks the target.
            if (fClaimed.contains(up.toCaseFolded())) return TRenameStatus::Taken;
            // fFolderChecked keeps each folder's lstat to once per run; its keys are not
            // case-folded.
            if (fFolderChecked.contains(up)) continue;
            const TIdentity there = identityOf(up);
            if (there.Exists && !there.Folder) return TRenameStatus::Exists;
            fFolderChecked.insert(up);
        }
        const TIdentity there = identityOf(target);
        // An existing target is allowed only when it has the same device and inode as the source,
        // e.g. "song.mp3" to "Song.mp3" on a case-insensitive disk.
        if (there.Exists) {
            // The file itself under another letter case (a case-insensitive disk): a change.
            const TIdentity self = identityOf(oldPath);
            if (!self.Exists || self.Device != there.Device || self.Inode != there.Inode)
                return TRenameStatus::Exists;
        }
        // From here the target is claimed; nothing above records anything when it fails.
        fClaimed.insert(key);
        // A folder claimed before had its parents claimed with it.
        for (QString up = ParentFolder(target); IsInside(up, root); up = ParentFolder(up)) {
            const QString key = up.toCaseFolded();
            // The walk stops at the first folder already claimed, since its parents were claimed
            // with it.
            if (fClaimedFolders.contains(key)) break;
            fClaimedFolders.insert(key);
        }
        // fTargets feeds planEmptiedFolders; fMoved keeps a source from being planned twice.
        fTargets << target;
        fMoved.insert(oldPath);
        return free;
    }

    const TFolderEntries& entriesOf(const QString& folder) {
        auto it = fListings.find(folder);
        // Each folder is listed once per run, however many files, companions or carried entries
        // ask for it.
        if (it == fListings.end()) it = fListings.insert(folder, ListFolder(folder));
        return *it;
    }

    int addRow(TRenameRowKind kind, int record, int parent, const QString& oldPath, const QString& newPath,
               TRenameStatus status) {
        TRenameRow row;
        row.Kind = kind;
        row.Record = record;
        row.Parent = parent;
        row.OldPath = oldPath;
        row.NewPath = newPath;
        row.Status = status;
        fPlan.Rows << row;
        // The index returned serves as Parent for the rows derived from this one.
        return int(fPlan.Rows.size() - 1);
    }

    // The new name's components below the root, the last one without the extension; empty
    // when the extension alone is too long for a name.
    QStringList newComponents(const TMetaData& given, const TTemplateOptions& options,
                              const QString& extension, bool* noTags) const {
        // The switched-on transform scripts see each value, then each name made of them.
        const TMetaData record = TransformedFields(given);
        // Expanding once with the real record and once with an empty one shows whether tags
        // contributed anything. Both expansions go through the same transforms, so only the tags
        // can make them differ.
        QStringList parts = fTemplate.ExpandFolders(record, options);
        QStringList reference = fTemplate.ExpandFolders(TMetaData(), options);
        for (QStringList* list : {&parts, &reference})
            for (QString& part : *list) part = ApplyTransforms(part, QStringLiteral("--filename"));
        *noTags = parts == reference;
        // A template giving several components makes folders even without restructuring.
        const bool folderMode = fOptions.Restructure || parts.size() > 1;
        const int trim = fOptions.TrimLength;
        QStringList out;
        if (!folderMode) {
            // The extension's bytes come out of the name budget: ".flac" leaves kMaxNameBytes − 5.
            // A budget under 1 means the extension alone is too long, and the caller marks the
            // file TooLong.
            const int budget = kMaxNameBytes - byteLength(extension);
            if (budget < 1) return {};
            // The single-name case joins all parts into one name, cleaned before and after the
            // cut.
            out << CleanFileName(CutName(CleanFileName(parts.join(QString()), true), trim, budget), true);
            return out;
        }
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const bool last = i + 1 == parts.size();
            // Folders of empty values vanish; the file keeps a name ("_").
            if (!last && parts[i].trimmed().isEmpty()) continue;
            const int budget = kMaxNameBytes - (last ? byteLength(extension) : 0);
            if (budget < 1) return {};
            out << CleanFileNameAll(CutName(CleanFileNameAll(parts[i]), trim, budget));
        }
        return out;
    }

    void planFile(int index) {
        const TMetaData& record = fRecords[index];
        // Paths are absolute from here on, so comparisons with claimed targets and listings are
        // consistent.
        const QString oldPath = AbsolutePath(record.Name);
        const QString source = ParentFolder(oldPath);
        const QString fileName = FileNameOf(oldPath);
        // Targets must stay under the destination, or under the file's own folder without one.
        const QString root = fDestination.isEmpty() ? source : fDestination;
        if (!identityOf(oldPath).Exists) {
            addRow(TRenameRowKind::File, index, -1, oldPath, {}, TRenameStatus::Missing);
            return;
        }
        TTemplateOptions options = fOptions.Template;
        // The counter is 1-based: the first record counts 1.
        options.Counter = index + 1;
        // The extension passes the scripts aimed at "--fileext" before being used or measured.
        const QString extension = ApplyTransforms(extensionOf(fileName), QStringLiteral("--fileext"));
        bool noTags = false;
        const QStringList components = newComponents(record, options, extension, &noTags);
        if (components.isEmpty()) {
            addRow(TRenameRowKind::File, index, -1, oldPath, {}, TRenameStatus::TooLong);
            return;
        }
        const QString target = JoinPath(root, components.join(QLatin1Char('/')) + extension);
        // A NoTags row shows its would-be target but claims nothing, so another file may still
        // take that name.
        if (noTags) {
            addRow(TRenameRowKind::File, index, -1, oldPath, target, TRenameStatus::NoTags);
            return;
        }
        const TRenameStatus status = claim(oldPath, target, root);
        const int row = addRow(TRenameRowKind::File, index, -1, oldPath, target, status);
        // Only an Ok file brings companions or carried entries; an Unchanged or refused file
        // brings none.
        if (status != TRenameStatus::Ok) return;
        const QString targetFolder = ParentFolder(target);
        planCompanions(index, row, oldPath, target, root);
        // Each source folder is carried once, by its first Ok file, and only when that file leaves
        // the folder.
        if (fOptions.Restructure && fOptions.MoveAll && !fCarried.contains(source) && targetFolder != source)
            planCarried(index, row, source, targetFolder, root);
    }

    void planCompanions(int index, int row, const QString& oldPath, const QString& target,
                        const QString& root) {
        if (fTokens.isEmpty()) return;
        const QString source = ParentFolder(oldPath);
        const QString fileName = FileNameOf(oldPath);
        const QString stem = fileName.left(fileName.size() - extensionOf(fileName).size());
        const QString targetName = FileNameOf(target);
        const QString targetStem = targetName.left(targetName.size() - extensionOf(targetName).size());
        const TFolderEntries& entries = entriesOf(source);
        for (const QString& token : fTokens) {
            for (const QString& name : entries.Files) {
                // A companion is the stem plus the token: the stem matches case-sensitively, the
                // token does not. With stem "01 a" and token ".cue", "01 a.CUE" matches and
                // becomes the target stem plus ".CUE".
                if (name == fileName || name.size() != stem.size() + token.size() || !name.startsWith(stem) ||
                    name.mid(stem.size()).compare(token, Qt::CaseInsensitive) != 0)
                    continue;
                const QString from = JoinPath(source, name);
                // A companion that is itself planned to move, e.g. as a record of its own, is left
                // to that row.
                if (fMoved.contains(from)) continue;
                const QString to = JoinPath(ParentFolder(target), targetStem + name.mid(stem.size()));
                addRow(TRenameRowKind::Companion, index, row, from, to, claim(from, to, root));
            }
        }
    }

    bool isSupportFile(const QString& name) const {
        const QString extension = extensionOf(name);
        // Only the whole extension is compared, so a token matches only when it is an extension
        // with its dot, like ".cue".
        return std::any_of(fTokens.begin(), fTokens.end(),
                           [&](const QString& t) { return extension.compare(t, Qt::CaseInsensitive) == 0; });
    }

    void planCarried(int index, int row, const QString& source, const QString& targetFolder,
                     const QString& root) {
        // The folder is marked before its entries are planned, so no later file from it carries it
        // again; fCarriedOrder feeds the emptied-folder pass.
        fCarried.insert(source);
        fCarriedOrder << source;
        const TFolderEntries& entries = entriesOf(source);
        auto carry = [&](const QString& name, bool folder) {
            if (name.startsWith(QLatin1Char('.'))) return;
            // Hidden entries, files KindOfPath recognises and support files are left out here.
            if (!folder && (KindOfPath(name) != nullptr || isSupportFile(name))) return;
            const QString from = JoinPath(source, name);
            if (fMoved.contains(from)) return;
            // A folder that holds the destination is never moved into it.
            if (folder && (from == targetFolder || IsInside(targetFolder, from) || from == root ||
                           IsInside(root, from)))
                return;
            const QString to = JoinPath(targetFolder, name);
            addRow(TRenameRowKind::Carried, index, row, from, to,
                   claim(from, to, root, TRenameStatus::Carried));
        };
        // Files are carried before folders.
        for (const QString& name : entries.Files) carry(name, false);
        for (const QString& name : entries.Folders) carry(name, true);
    }

    void planEmptiedFolders() {
        QStringList folders = fCarriedOrder;
        // Sorting and walking backwards visits "/a/b" before "/a", so a parent can count a child
        // removed in this pass as gone.
        std::sort(folders.begin(), folders.end());
        QSet<QString> removed;
        for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
            const QString& folder = *it;
            // The root of the file system is never listed for removal.
            if (folder == QLatin1String("/")) continue;
            const bool receives = std::any_of(fTargets.begin(), fTargets.end(),
                                              [&](const QString& t) { return IsInside(t, folder); });
            // A folder that receives any target, or holds the destination, stays.
            if (receives ||
                (!fDestination.isEmpty() && (fDestination == folder || IsInside(fDestination, folder))))
                continue;
            const TFolderEntries& entries = entriesOf(folder);
            // A folder that cannot be listed is not judged empty.
            if (!entries.Ok) continue;
            bool empty = true;
            for (const QStringList* names : {&entries.Files, &entries.Folders})
                for (const QString& name : *names) {
                    const QString path = JoinPath(folder, name);
                    // Hidden entries, and entries moved or removed in the plan, do not count as
                    // content, so a folder holding only dot files counts as empty.
                    if (!name.startsWith(QLatin1Char('.')) && !fMoved.contains(path) &&
                        !removed.contains(path))
                        empty = false;
                }
            if (!empty) continue;
            removed.insert(folder);
            addRow(TRenameRowKind::EmptiedFolder, -1, -1, folder, {}, TRenameStatus::Emptied);
        }
    }

    const QList<TMetaData>& fRecords;
    const TRenameOptions& fOptions;
    const TTemplate fTemplate;
    const QStringList fTokens;
    QString fDestination;
    TRenamePlan fPlan;
    QSet<QString> fClaimed;        // targets, case-folded
    QSet<QString> fClaimedFolders; // folders the targets create or use, case-folded
    QSet<QString> fFolderChecked;  // folders on the way known not to be files
    QSet<QString> fMoved;          // sources that leave their place
    QStringList fTargets;
    QSet<QString> fCarried;
    QStringList fCarriedOrder;
    QHash<QString, TFolderEntries> fListings;
};

} // namespace

int TRenamePlan::Refused() const {
    return int(std::count_if(Rows.begin(), Rows.end(), [](const TRenameRow& r) {
        // Only File and RenamedFolder rows count; a companion or carried entry that fails does not
        // add to the refusals.
        if (r.Kind != TRenameRowKind::File && r.Kind != TRenameRowKind::RenamedFolder) return false;
        switch (r.Status) {
        case TRenameStatus::NoTags:
        case TRenameStatus::Exists:
        case TRenameStatus::Taken:
        case TRenameStatus::TooLong:
        case TRenameStatus::Outside:
        case TRenameStatus::Missing:
        case TRenameStatus::Failed:
            return true;
        default:
            return false;
        }
    }));
}

TRenamePlan PlanRename(const QList<TMetaData>& records, const TRenameOptions& options) {
    return TPlanner(records, options).Run();
}

QList<TMetaData> ReadRecordsOf(const QStringList& paths) {
    QList<TMetaData> records;
    records.reserve(paths.size());
    for (const QString& path : paths) {
        const QString absolute = AbsolutePath(path);
        TMetaData record = ReadMetaData(absolute);
        // Name is set to the absolute path, which planFile uses as the source.
        record.Name = absolute;
        records << record;
    }
    return records;
}

TRenamePlan PlanRenameFiles(const QStringList& paths, const TRenameOptions& options) {
    return PlanRename(ReadRecordsOf(paths), options);
}

TMetaData TransformedFields(const TMetaData& record) {
    TMetaData out = record;
    // Each field passes the scripts aimed at its own field ID; only changed values are written
    // back.
    for (int i = 0; i < out.FieldsCount(); ++i) {
        const QString value = out.FieldValue(i);
        const QString changed = ApplyTransforms(value, out.FieldID(i));
        if (changed != value) out.SetFieldValue(i, changed);
    }
    return out;
}

// Splits on "*" and ";" and drops empty pieces: "*.cue; *.log;;" gives ".cue" and ".log".
QStringList SupportTokens(const QString& text) {
    QStringList tokens;
    QString current;
    auto flush = [&] {
        const QString t = current.trimmed();
        if (!t.isEmpty() && tokens.size() < kMaxSupportTokens) tokens << t;
        current.clear();
    };
    for (const QChar c : text) {
        if (c == QLatin1Char('*') || c == QLatin1Char(';'))
            flush();
        else
            current += c;
    }
    flush();
    return tokens;
}

QString CutName(const QString& name, int maxChars, int maxBytes) {
    // Short enough whatever it holds: each UTF-16 unit is at most three bytes on disk (and
    // a name has at least as many units as characters).
    if ((maxChars <= 0 || name.size() <= maxChars) && name.size() * 3 <= maxBytes) return name;
    // Cuts at grapheme boundaries, so a character and its combining marks count as one and are
    // never split.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype end = 0;
    int chars = 0;
    int bytes = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        const int more = byteLength(name.mid(end, next - end));
        // The cut stops before the first cluster that breaks either limit; maxChars ≤ 0 means no
        // character limit. With maxBytes 3, "aéb" keeps "aé" (1 + 2 bytes), since "b" would make
        // 4.
        if ((maxChars > 0 && chars + 1 > maxChars) || bytes + more > maxBytes) break;
        bytes += more;
        ++chars;
        end = next;
    }
    return name.left(end);
}

QString StatusName(TRenameStatus status) {
    // Short stable keys for each status; StatusText gives sentences for people.
    switch (status) {
    case TRenameStatus::Ok:
        return QStringLiteral("ok");
    case TRenameStatus::Carried:
        return QStringLiteral("carried");
    case TRenameStatus::Emptied:
        return QStringLiteral("emptied");
    case TRenameStatus::NoTags:
        return QStringLiteral("no-tags");
    case TRenameStatus::Exists:
        return QStringLiteral("exists");
    case TRenameStatus::Taken:
        return QStringLiteral("taken");
    case TRenameStatus::Unchanged:
        return QStringLiteral("unchanged");
    case TRenameStatus::TooLong:
        return QStringLiteral("too-long");
    case TRenameStatus::Outside:
        return QStringLiteral("outside");
    case TRenameStatus::Missing:
        return QStringLiteral("missing");
    case TRenameStatus::Done:
        return QStringLiteral("done");
    case TRenameStatus::Removed:
        return QStringLiteral("removed");
    case TRenameStatus::Kept:
        return QStringLiteral("kept");
    case TRenameStatus::Failed:
        return QStringLiteral("failed");
    case TRenameStatus::NotReached:
        return QStringLiteral("not-reached");
    }
    // Reached only for a value outside the enumeration.
    return {};
}

QString StatusText(TRenameStatus status) {
    switch (status) {
    case TRenameStatus::Ok:
        // Ok and Done both read "OK".
        return QStringLiteral("OK");
    case TRenameStatus::Carried:
        return QStringLiteral("carried with the folder");
    case TRenameStatus::Emptied:
        return QStringLiteral("emptied folder, removed");
    case TRenameStatus::NoTags:
        return QStringLiteral("no tags for the pattern");
    case TRenameStatus::Exists:
        return QStringLiteral("target exists");
    case TRenameStatus::Taken:
        return QStringLiteral("another file takes this name");
    case TRenameStatus::Unchanged:
        return QStringLiteral("name does not change");
    case TRenameStatus::TooLong:
        return QStringLiteral("name too long");
    case TRenameStatus::Outside:
        return QStringLiteral("target outside its folder");
    case TRenameStatus::Missing:
        return QStringLiteral("file not found");
    case TRenameStatus::Done:
        return QStringLiteral("OK");
    case TRenameStatus::Removed:
        return QStringLiteral("emptied folder moved to the trash");
    case TRenameStatus::Kept:
        return QStringLiteral("folder not empty, kept");
    case TRenameStatus::Failed:
        return QStringLiteral("failed");
    case TRenameStatus::NotReached:
        return QStringLiteral("not moved");
    }
    return {};
}

QString RowKindName(TRenameRowKind kind) {
    // Short keys for each row kind, in the style of StatusName.
    switch (kind) {
    case TRenameRowKind::File:
        return QStringLiteral("file");
    case TRenameRowKind::Companion:
        return QStringLiteral("companion");
    case TRenameRowKind::Carried:
        return QStringLiteral("carried");
    case TRenameRowKind::EmptiedFolder:
        return QStringLiteral("folder");
    case TRenameRowKind::RenamedFolder:
        return QStringLiteral("folder-rename");
    }
    return {};
}
