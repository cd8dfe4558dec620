/*
 * Keeps transform scripts as INI-form text files, one ".tst" file per script, in one folder.
 * Loading lists the folder, reads each file whole under a size cap, and turns sections into
 * scripts with their rules attached. It then stable-sorts the scripts by their order key. Storing
 * gives every script a file name, writes each file, then unlinks the earlier known files that no
 * script uses any more. The set's KnownFiles list links the two directions: only names in it are
 * ever written over or removed, and every other file in the folder counts as taken.
 */
#include "processing/TransformStore.h"

#include "model/FileRewrite.h"
#include "model/InputFile.h"
#include "model/NativeName.h"
#include "model/NewFileCopy.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The cap is passed to ReadInputFile and checked again in ParseTransformFile, so bytes reaching
// the parser by any route face the same limit.
constexpr qint64 kMaxScriptFile = InputLimit::kScript;
const QString kSpaceCode = QStringLiteral("%%%");
const QString kExtension = QStringLiteral(".tst");

// One bracketed section with its key/value pairs in file order; lookups scan the list, which stays
// short for these files.
struct TIniSection {
    QString Name;
    QList<QPair<QString, QString>> Entries; // keys in lower case; the first of two equal keys wins

    // The fallback covers only an absent key: "t=" with nothing after it returns an empty string,
    // which is why ParseTransformFile checks the target again.
    QString Value(const QString& key, const QString& fallback = {}) const {
        for (const auto& [k, v] : Entries)
            if (k == key) return v;
        return fallback;
    }
    bool Has(const QString& key) const {
        return std::any_of(Entries.begin(), Entries.end(), [&](const auto& e) { return e.first == key; });
    }
};

// Sections in file order. Lines that are neither a section nor key=value are skipped, as are
// keys before the first section.
QList<TIniSection> ParseIni(const QString& text) {
    QList<TIniSection> sections;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        // Lines starting with "#" or ";" are comments.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        // A header needs both brackets after trimming; "[proc1" is not a header and, lacking "=",
        // is skipped.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            sections.append({line.mid(1, line.size() - 2).trimmed(), {}});
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq is -1 when there is no "=", and 0 when the key is empty ("=x"); both lines are
        // dropped.
        if (eq <= 0 || sections.isEmpty()) continue;
        const QString key = line.left(eq).trimmed().toLower();
        if (!sections.back().Has(key)) sections.back().Entries.append({key, line.mid(eq + 1).trimmed()});
    }
    return sections;
}

// Any integer other than 0 is true; "yes", "" or other non-numeric text is false.
bool BoolOf(const QString& value) {
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok && n != 0;
}

// Non-numeric or missing text gives the fallback, e.g. IntOf("", 10) is 10.
int IntOf(const QString& value, int fallback) {
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok ? n : fallback;
}

QString Decoded(QString value) {
    return value.replace(kSpaceCode, QStringLiteral(" "));
}

// A value on one line: spaces as "%%%"; line breaks cannot be stored and become spaces.
QString Encoded(QString value) {
    // Line breaks become spaces first, so they are encoded along with the spaces: "a b\nc" is
    // written as "a%%%b%%%c".
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value.replace(QLatin1Char(' '), kSpaceCode);
}

// Used for name and target, which are written without encoding; since ParseIni trims every value,
// leading and trailing spaces of these do not survive a reload.
QString OneLine(QString value) {
    return value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

bool ReadWholeFile(const QString& path, QByteArray& bytes, QString* problem) {
    TInputFile input = ReadInputFile(path, kMaxScriptFile);
    // EFBIG from ReadInputFile gets the same sentence ParseTransformFile uses for size; other
    // failures keep the reader's own text, and problem may be null.
    if (!input.Ok()) {
        if (problem)
            *problem =
                input.Error == EFBIG ? QStringLiteral("larger than 1 MB, not a script") : input.Problem;
        return false;
    }
    bytes = std::move(input.Bytes);
    return true;
}

// A new file under a name that is free: written beside it under a hidden name, flushed, then
// named without replacing anything.
bool WriteNewFile(const QString& path, const QByteArray& bytes, QString* error) {
    // The temporary name is hidden, sits in the same folder, and carries the process id:
    // "/s/A.tst" gives "/s/.A.tst.1234.tmp". With no slash, slash is -1 and the whole path is the
    // name. LoadTransformScripts skips dot names, so a leftover temp is never loaded.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString temp = path.left(slash + 1) + QStringLiteral(".") + path.mid(slash + 1) +
                         QStringLiteral(".%1.tmp").arg(::getpid());
    const QByteArray native = NativeName(temp);
    // O_EXCL makes the open fail on an existing file of that name instead of writing into it.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = SystemErrorText(errno);
        return false;
    }
    qsizetype done = 0;
    // Short writes continue from where they stopped, EINTR retries, and any other error or a zero
    // write ends the loop with done short.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    // The write's errno is saved before fsync and close can change it; it is reported when the
    // loop stopped short.
    const int writeErrno = errno;
    // fsync runs before the rename, so the name only ever appears on a file whose content is
    // complete.
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        *error = SystemErrorText(done == bytes.size() ? errno : writeErrno);
        ::unlink(native.constData());
        return false;
    }
    // A nonzero result is treated as an error number; on it the temp file is removed and nothing
    // at path is touched.
    const int rc = RenameNoReplace(temp, path);
    if (rc != 0) {
        *error = SystemErrorText(rc);
        ::unlink(native.constData());
        return false;
    }
    return true;
}

bool WriteScriptFile(const QString& path, const QByteArray& bytes, QString* error) {
    // A path that access cannot find goes through the create-and-rename path; an existing file is
    // replaced through TFileRewrite, whose error text is taken before abort.
    if (::access(NativeName(path).constData(), F_OK) != 0) return WriteNewFile(path, bytes, error);
    TFileRewrite rewrite(path);
    if (rewrite.open() && rewrite.write(bytes) && rewrite.commit()) return true;
    *error = rewrite.errorString();
    rewrite.abort();
    return false;
}

// Whether fileName is one of the names the script's name gives ("Name.tst", "Name (3).tst").
bool NameFits(const QString& fileName, const QString& base) {
    // Matching ignores case, as the store compares names in lower case. With base "Song":
    // "song.TST" fits, and in "Song (3).tst" the stem's mid(6, 1) is "3", which parses. "Song
    // ().tst" and "Song (x).tst" do not fit.
    if (!fileName.endsWith(kExtension, Qt::CaseInsensitive)) return false;
    const QString stem = fileName.left(fileName.size() - kExtension.size());
    if (stem.compare(base, Qt::CaseInsensitive) == 0) return true;
    if (!stem.startsWith(base + QStringLiteral(" ("), Qt::CaseInsensitive) ||
        !stem.endsWith(QLatin1Char(')')))
        return false;
    bool ok = false;
    stem.mid(base.size() + 2, stem.size() - base.size() - 3).toInt(&ok);
    return ok;
}
} // namespace

QString TransformFileBaseName(const QString& scriptName) {
    QString base;
    // Slashes and control characters become "_" before trimming, so a tab is kept as "_":
    // "..Mix\t" becomes "..Mix_" and, without its leading dots, "Mix_". Dropping leading dots
    // keeps the file out of the hidden names the loader skips.
    for (const QChar c : scriptName) base += (c == QLatin1Char('/') || c.unicode() < 0x20) ? QChar('_') : c;
    base = base.trimmed();
    while (base.startsWith(QLatin1Char('.'))) base.remove(0, 1);
    // Nothing left, e.g. a name of only spaces or dots, gives "Script".
    if (base.isEmpty()) base = QStringLiteral("Script");
    // Names stay well below the file system's 255 bytes, with room for " (99).tst".
    while (NativeName(base).size() > 200) base.chop(1);
    return base;
}

bool ParseTransformFile(const QByteArray& bytes, const QString& fileName, QList<TParsedScript>& out,
                        QString* problem) {
    // Checked here too, so bytes given directly face the limit ReadWholeFile applies.
    if (bytes.size() > kMaxScriptFile) {
        if (problem) *problem = QStringLiteral("larger than 1 MB, not a script");
        return false;
    }
    // A NUL byte is taken as a sign of binary content.
    if (bytes.contains('\0')) {
        if (problem) *problem = QStringLiteral("not a text file");
        return false;
    }
    QByteArray body = bytes;
    // A leading UTF-8 byte order mark is dropped, so it cannot become part of the first line.
    if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
    QString text = QString::fromUtf8(body);
    // Removing "\r" makes CRLF files split into lines like LF files.
    text.remove(QLatin1Char('\r'));
    const QList<TIniSection> sections = ParseIni(text);
    // out may already hold scripts of earlier files; before marks where this file's scripts begin,
    // for the rule check and the "no script" test.
    const qsizetype before = out.size();
    QString scriptSection;
    for (const TIniSection& section : sections) {
        const QString name = OneLine(section.Value(QStringLiteral("name")));
        // A section with a non-empty name starts a script; every other section is a candidate
        // rule.
        if (!name.isEmpty()) {
            TParsedScript parsed;
            TTransformScript& s = parsed.Script;
            s.Name = name;
            s.Enabled = BoolOf(section.Value(QStringLiteral("active")));
            s.ReplaceOn = BoolOf(section.Value(QStringLiteral("act1")));
            s.CaseOn = BoolOf(section.Value(QStringLiteral("act2")));
            s.CodePageOn = BoolOf(section.Value(QStringLiteral("act3")));
            const int mode = IntOf(section.Value(QStringLiteral("s")), 0);
            // A case mode outside 0..3, or non-numeric, becomes Lower.
            s.CaseMode = mode >= 0 && mode <= 3 ? TCaseMode(mode) : TCaseMode::Lower;
            const int page = IntOf(section.Value(QStringLiteral("c")), 4);
            // A missing or out-of-range code page index becomes 4, the same as the default.
            s.CodePageIndex = page >= 0 && page < TransformCodePages().size() ? page : 4;
            s.Target = section.Value(QStringLiteral("t"), QStringLiteral("--ALL"));
            if (s.Target.isEmpty()) s.Target = QStringLiteral("--ALL");
            s.FileName = fileName;
            // A missing order key gives 10; LoadTransformScripts sorts on this value.
            parsed.Order = IntOf(section.Value(QStringLiteral("order")), 10);
            out.append(parsed);
            // Rules that follow must name this section in their key 4 to attach.
            scriptSection = section.Name;
            continue;
        }
        // A rule belongs to the script started last in this file, and only when it names it.
        if (out.size() == before || scriptSection.isEmpty()) continue;
        // The comparison ignores case: after "[proc2]", a rule with "4=PROC2" attaches and one
        // with "4=proc1" is skipped.
        if (section.Value(QStringLiteral("4")).compare(scriptSection, Qt::CaseInsensitive) != 0) continue;
        TTransformRule rule;
        rule.Find = Decoded(section.Value(QStringLiteral("1")));
        rule.Replace = Decoded(section.Value(QStringLiteral("2")));
        rule.CaseSensitive = BoolOf(section.Value(QStringLiteral("3")));
        rule.WholeWords = BoolOf(section.Value(QStringLiteral("5")));
        out.back().Script.Rules.append(rule);
    }
    // A file of rules only, or of nothing usable, adds no script and fails.
    if (out.size() == before) {
        if (problem) *problem = QStringLiteral("holds no script");
        return false;
    }
    return true;
}

TTransformLoad LoadTransformScripts(const QString& folder) {
    TTransformLoad result;
    const TFolderEntries entries = ListFolder(folder);
    QStringList files;
    for (const QString& f : entries.Files)
        if (f.endsWith(kExtension, Qt::CaseInsensitive) && !f.startsWith(QLatin1Char('.'))) files << f;
    // Sorting on the native bytes gives the same order whatever the locale.
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return NativeName(a) < NativeName(b); });
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QList<TParsedScript> parsed;
    for (const QString& f : files) {
        QByteArray bytes;
        QString problem;
        // Only a file that both reads and parses becomes known. A failing file stays unknown, so
        // StoreTransformScripts counts its name as taken and never overwrites or deletes it.
        if (ReadWholeFile(base + f, bytes, &problem) && ParseTransformFile(bytes, f, parsed, &problem)) {
            result.Set.KnownFiles() << f;
            continue;
        }
        result.Problems << QStringLiteral("%1: %2").arg(DisplayName(f), problem);
    }
    // stable_sort keeps file order, and order within a file, for equal keys: A.tst with order 10
    // and B.tst with order 2 load B first.
    std::stable_sort(parsed.begin(), parsed.end(),
                     [](const TParsedScript& a, const TParsedScript& b) { return a.Order < b.Order; });
    for (const TParsedScript& p : parsed) result.Set.Scripts().append(p.Script);
    return result;
}

// position is both the section suffix and the order key, so a reload restores the list order.
// firstRule keeps "func" numbers distinct across the folder: scripts with 2 and 3 rules get
// func0–func1 and func2–func4.
QByteArray TransformFileText(const TTransformScript& script, int position, int firstRule) {
    const QString section = QStringLiteral("proc%1").arg(position);
    QString text;
    text += QStringLiteral("# Vellumtone text tranform script\n");
    text += QStringLiteral("[%1]\n").arg(section);
    text += QStringLiteral("name=%1\n").arg(OneLine(script.Name));
    text += QStringLiteral("active=%1\n").arg(script.Enabled ? 1 : 0);
    text += QStringLiteral("act1=%1\n").arg(script.ReplaceOn ? 1 : 0);
    text += QStringLiteral("act2=%1\n").arg(script.CaseOn ? 1 : 0);
    text += QStringLiteral("act3=%1\n").arg(script.CodePageOn ? 1 : 0);
    text += QStringLiteral("s=%1\n").arg(int(script.CaseMode));
    text += QStringLiteral("c=%1\n").arg(script.CodePageIndex);
    text += QStringLiteral("t=%1\n").arg(OneLine(script.Target));
    text += QStringLiteral("order=%1\n").arg(position);
    int n = firstRule;
    for (const TTransformRule& rule : script.Rules) {
        text += QStringLiteral("[func%1]\n").arg(n++);
        text += QStringLiteral("1=%1\n").arg(Encoded(rule.Find));
        text += QStringLiteral("2=%1\n").arg(Encoded(rule.Replace));
        text += QStringLiteral("3=%1\n").arg(rule.CaseSensitive ? 1 : 0);
        // Key 4 carries this script's section name, which is how ParseTransformFile attaches the
        // rule on reload.
        text += QStringLiteral("4=%1\n").arg(section);
        text += QStringLiteral("5=%1\n").arg(rule.WholeWords ? 1 : 0);
    }
    return text.toUtf8();
}

bool StoreTransformScripts(TTransformSet& set, const QString& folder, QStringList* errors) {
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // If the folder cannot be made, nothing is written and the one error is errno's text.
    if (!MakeFolders(base)) {
        if (errors) *errors << QStringLiteral("%1: %2").arg(DisplayName(base), SystemErrorText(errno));
        return false;
    }
    QList<TTransformScript>& scripts = set.Scripts();
    QSet<QString> known;
    // All name comparisons use lower case, so names that differ only in case count as one.
    for (const QString& f : set.KnownFiles()) known.insert(f.toLower());
    // Names on disk that the set does not know belong to someone else: never written over.
    QSet<QString> taken;
    for (const QString& f : ListFolder(base).Files)
        if (!known.contains(f.toLower())) taken.insert(f.toLower());

    // A script keeps its file while that file still fits its name; the others get the first
    // free name their name gives.
    QStringList names(scripts.size());
    for (qsizetype i = 0; i < scripts.size(); ++i) {
        const QString& f = scripts[i].FileName;
        // Because taken grows in this loop, of two scripts with the same FileName only the first
        // keeps it; the second is given a new name below.
        if (f.isEmpty() || !known.contains(f.toLower()) || taken.contains(f.toLower())) continue;
        // A script whose name changed no longer fits its old file and is given a new name.
        if (!NameFits(f, TransformFileBaseName(scripts[i].Name))) continue;
        names[i] = f;
        taken.insert(f.toLower());
    }
    for (qsizetype i = 0; i < scripts.size(); ++i) {
        if (!names[i].isEmpty()) continue;
        const QString stem = TransformFileBaseName(scripts[i].Name);
        QString name = stem + kExtension;
        // With "mix.tst" and "mix (2).tst" taken, a script named "Mix" gets "Mix (3).tst".
        for (int n = 2; taken.contains(name.toLower()); ++n)
            name = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(kExtension);
        names[i] = name;
        taken.insert(name.toLower());
    }

    bool ok = true;
    QStringList nowKnown;
    int firstRule = 0;
    for (qsizetype i = 0; i < scripts.size(); ++i) {
        QString error;
        const QByteArray bytes = TransformFileText(scripts[i], int(i), firstRule);
        // firstRule advances even when a write fails, so rule numbers do not depend on which
        // writes succeed.
        firstRule += int(scripts[i].Rules.size());
        if (WriteScriptFile(base + names[i], bytes, &error)) {
            // FileName changes only after a successful write.
            scripts[i].FileName = names[i];
            nowKnown << names[i];
        } else {
            ok = false;
            if (errors) *errors << QStringLiteral("%1: %2").arg(DisplayName(names[i]), error);
            // Whatever this script had on disk stays, so that nothing of it is lost.
            if (!scripts[i].FileName.isEmpty()) nowKnown << scripts[i].FileName;
        }
    }
    QSet<QString> keep;
    for (const QString& f : nowKnown) keep.insert(f.toLower());
    // Known files not kept are removed, including a script's old file once its new name is
    // written. ENOENT counts as removed; a file that cannot be removed stays known for the next
    // store.
    for (const QString& f : set.KnownFiles()) {
        if (keep.contains(f.toLower())) continue;
        if (::unlink(NativeName(base + f).constData()) != 0 && errno != ENOENT) {
            ok = false;
            nowKnown << f;
            if (errors) *errors << QStringLiteral("%1: %2").arg(DisplayName(f), SystemErrorText(errno));
        }
    }
    // KnownFiles is replaced by the names actually in use, so the next store judges against them.
    set.KnownFiles() = nowKnown;
    return ok;
}
