/*
 * Holds the pieces transform scripts run on: the editor's tables, the code-page repair, the case
 * change, and ApplyScript, which chains them in a fixed order. TTransformSet::Apply runs each
 * enabled script whose target Covers the caller's, feeding each output into the next. The list
 * commands edit scripts and rules by index and return the index to select next. One process-wide
 * set is held as a shared_ptr behind a mutex: setting it swaps in a fresh copy, and each reader
 * takes its own reference.
 */
#include "processing/TransformScript.h"

#include "model/CodePages.h"
#include "model/MetaData.h"
#include "model/TextEdit.h"
#include "templates/Template.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <mutex>

const QList<TTransformCodePage>& TransformCodePages() {
    // Scripts store a position in this list (CodePageIndex), so inserting or reordering entries
    // changes which code page existing scripts repair into.
    static const QList<TTransformCodePage> pages = {
        {"Arabic (1256)", 1256},
        {"Baltic (1257)", 1257},
        {"Chinese Simplified (936)", 936},
        {"Chinese Traditional (950)", 950},
        {"Cyrillic (1251)", 1251},
        {"Eastern Europe (1250)", 1250},
        {"Greek (1253)", 1253},
        {"Hebrew (1255)", 1255},
        {"JIS/Japan (932)", 932},
        {"Korean (949)", 949},
        {"Latin-1 (1252)", 1252},
        {"Thai (874)", 874},
        {"Turkish (1254)", 1254},
        {"Vietnamese (1258)", 1258},
    };
    return pages;
}

const QStringList& CaseModeCaptions() {
    // Indexed by the int value of TCaseMode, so this order must follow the enum's.
    static const QStringList captions = {QStringLiteral("lower case"), QStringLiteral("UPPER CASE"),
                                         QStringLiteral("First Letter Of Words"),
                                         QStringLiteral("First letter of text")};
    return captions;
}

const QStringList& TransformTargets() {
    static const QStringList targets = [] {
        // Only the field keys are sorted; the four special targets stay first, in this order.
        QStringList fields = TMetaData::FieldKeys();
        std::sort(fields.begin(), fields.end());
        return QStringList{QStringLiteral("--ALL"), QStringLiteral("--TAG"), QStringLiteral("--FILENAME"),
                           QStringLiteral("--FILEEXT")} +
               fields;
    }();
    return targets;
}

bool IsFileTarget(const QString& target) {
    static const QSet<QString> fileTargets = [] {
        QSet<QString> set{QStringLiteral("--FILENAME"), QStringLiteral("--FILEEXT")};
        const QStringList& names = PlaceholderNames();
        // Lookup is upper-case, so "--filename", as the generator passes it, matches.
        for (qsizetype i = 72; i < names.size(); ++i) set.insert(names[i].toUpper());
        return set;
    }();
    return fileTargets.contains(target.toUpper());
}

namespace {
bool HasReplacementCharacter(const QString& text) {
    // Both U+FFFD and U+001A count as a substitute for a byte that could not be decoded.
    return text.contains(QChar(0xFFFD)) || text.contains(QChar(0x1A));
}

// The upper half of a single-byte ANSI code page: the character each byte 0x80 … 0xFF decodes
// to, and back. Empty for a code page whose bytes are not one character each.
struct TAnsiTable {
    int CodePage = 0;
    bool SingleByte = false;
    QHash<char16_t, char> ByteOf;
};

const TAnsiTable& AnsiTable() {
    // thread_local, so each thread builds its own table without locking; the table is rebuilt only
    // when AnsiCodePage() reports another page.
    thread_local TAnsiTable table;
    const int ansi = AnsiCodePage();
    if (table.CodePage == ansi) return table;
    table = TAnsiTable{ansi, true, {}};
    for (int b = 0x80; b <= 0xFF; ++b) {
        const QString c = DecodeCodePage(QByteArray(1, char(b)), ansi);
        // A byte that does not decode to exactly one character marks the page as multibyte and
        // ends the scan; ByteOf then stays partial and is not used.
        if (c.size() != 1) {
            table.SingleByte = false;
            break;
        }
        // Bytes that decode to U+FFFD have no character to map back and are left out of ByteOf.
        if (c[0] != QChar(0xFFFD)) table.ByteOf.insert(c[0].unicode(), char(b));
    }
    return table;
}

// The bytes the ANSI code page would have decoded into text, or empty when text holds a
// character that code page cannot have produced. The C1 controls U+0080 … U+009F stand for
// the bytes that have no character of their own in the code page (0x81, 0x8D, … in 1252):
// a decoder that kept such a byte as a control kept it this way.
QByteArray AnsiBytesOf(const QString& text) {
    const TAnsiTable& table = AnsiTable();
    if (!table.SingleByte) {
        const QByteArray bytes = EncodeAnsi(text);
        // Without a byte table, the text counts as ANSI output only if encoding it and decoding
        // again gives the same text.
        return DecodeAnsi(bytes) == text ? bytes : QByteArray();
    }
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x80) {
            bytes += char(c);
        } else if (const auto it = table.ByteOf.constFind(c); it != table.ByteOf.constEnd()) {
            bytes += it.value();
        } else if (c <= 0x9F) {
            bytes += char(c);
        } else {
            // Any other character could not have come from this code page, so no bytes are
            // returned.
            return {};
        }
    }
    return bytes;
}
} // namespace

QString RepairCodePage(const QString& text, int codePage) {
    if (text.isEmpty()) return text;
    const QByteArray bytes = AnsiBytesOf(text);
    // Text holding a character the ANSI page lacks has no bytes to re-read and is returned as is.
    if (bytes.isEmpty()) return text;
    const QString repaired = DecodeCodePage(bytes, codePage);
    // A reading that is empty, or that brings in substitute characters the text did not have, is
    // refused.
    if (repaired.isEmpty() || (HasReplacementCharacter(repaired) && !HasReplacementCharacter(text)))
        return text;
    // Bytes that are no text of that code page (a lead byte at the end, a sequence it lacks) are
    // dropped or replaced by the decoder: only a reading that gives the same bytes back counts.
    if (EncodeCodePage(repaired, codePage) != bytes) return text;
    return repaired;
}

QString ChangeCase(const QString& text, TCaseMode mode, bool fileExtension) {
    // For an extension, the words and sentence modes would give "Mp3", so they give lower case
    // ("mp3") instead.
    if (fileExtension && (mode == TCaseMode::Words || mode == TCaseMode::Sentence)) mode = TCaseMode::Lower;
    QString out = text;
    switch (mode) {
    case TCaseMode::Lower:
        return text.toLower();
    case TCaseMode::Upper:
        return text.toUpper();
    case TCaseMode::Words:
        TitleCase(out);
        return out;
    case TCaseMode::Sentence:
        SentenceCase(out);
        return out;
    }
    return out;
}

QString ApplyScript(const TTransformScript& script, const QString& text, const QString& target) {
    QString out = text;
    if (script.CodePageOn) {
        const QList<TTransformCodePage>& pages = TransformCodePages();
        // An index outside the table skips the repair instead of failing.
        if (script.CodePageIndex >= 0 && script.CodePageIndex < pages.size())
            out = RepairCodePage(out, pages[script.CodePageIndex].CodePage);
    }
    if (script.CaseOn)
        out = ChangeCase(out, script.CaseMode,
                         target.compare(QLatin1String("--FILEEXT"), Qt::CaseInsensitive) == 0);
    if (script.ReplaceOn) {
        // Rules run in list order, each on the previous result; a rule with an empty Find replaces
        // everything, so later rules see its Replace text.
        for (const TTransformRule& rule : script.Rules) {
            if (rule.Find.isEmpty())
                out = rule.Replace;
            else
                out = ReplaceText(out, rule.Find, rule.Replace, rule.WholeWords, rule.CaseSensitive);
        }
    }
    return out;
}

const TTransformScript* TTransformSet::Find(const QString& name) const {
    for (const TTransformScript& s : fScripts)
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

TTransformScript* TTransformSet::Find(const QString& name) {
    // Reuses the const lookup; the cast removes only the const that std::as_const added, since
    // *this is not const here.
    return const_cast<TTransformScript*>(std::as_const(*this).Find(name));
}

// Example: a "--TAG" script covers "TITLE" but not "--filename", while "--ALL" covers both; names
// match in any letter case.
bool TTransformSet::Covers(const QString& scriptTarget, const QString& callerTarget) {
    if (scriptTarget.compare(callerTarget, Qt::CaseInsensitive) == 0) return true;
    if (scriptTarget.compare(QLatin1String("--ALL"), Qt::CaseInsensitive) == 0) return true;
    return scriptTarget.compare(QLatin1String("--TAG"), Qt::CaseInsensitive) == 0 &&
           !IsFileTarget(callerTarget);
}

QString TTransformSet::Apply(const QString& text, const QString& target) const {
    // Empty text, and text over kMaxLength characters, skips every script.
    if (text.isEmpty() || text.size() > kMaxLength) return text;
    QString out = text;
    for (const TTransformScript& script : fScripts)
        if (script.Enabled && Covers(script.Target, target)) out = ApplyScript(script, out, target);
    return out;
}

bool TTransformSet::HasEnabled() const {
    return std::any_of(fScripts.begin(), fScripts.end(), [](const TTransformScript& s) { return s.Enabled; });
}

namespace {
template <typename T> int InsertAfter(QList<T>& list, int after, T item) {
    // An out-of-range after, such as -1, appends. Example: with size 3, after 1 inserts at 2 and
    // after -1 inserts at 3.
    const int at = after < 0 || after >= list.size() ? int(list.size()) : after + 1;
    list.insert(at, std::move(item));
    return at;
}

template <typename T> int RemoveAt(QList<T>& list, int index) {
    if (index < 0 || index >= list.size()) return -1;
    list.removeAt(index);
    // Selects the item that moved into the freed slot, or the new last one: removing index 2 of 3
    // selects 1, and an emptied list selects none.
    return list.isEmpty() ? -1 : std::min(index, int(list.size()) - 1);
}

template <typename T> int MoveBy(QList<T>& list, int index, int delta) {
    if (index < 0 || index >= list.size()) return -1;
    // The target is clamped, so moving the first item up or the last one down leaves the list
    // unchanged and returns the same index.
    const int to = std::clamp(index + delta, 0, int(list.size()) - 1);
    list.move(index, to);
    return to;
}
} // namespace

int AddScript(TTransformSet& set, int after) {
    return InsertAfter(set.Scripts(), after, TTransformScript{});
}

int CopyScript(TTransformSet& set, int index) {
    if (index < 0 || index >= set.Scripts().size()) return -1;
    TTransformScript copy = set.Scripts()[index];
    copy.Name += QStringLiteral(" copy");
    // The copy starts switched off and with no FileName, so it is stored as a file of its own
    // rather than under the original's.
    copy.Enabled = false;
    copy.FileName.clear();
    return InsertAfter(set.Scripts(), index, copy);
}

int RemoveScript(TTransformSet& set, int index) {
    return RemoveAt(set.Scripts(), index);
}

int MoveScript(TTransformSet& set, int index, int delta) {
    return MoveBy(set.Scripts(), index, delta);
}

int AddRule(TTransformScript& script, int after) {
    return InsertAfter(
        script.Rules, after,
        TTransformRule{QStringLiteral("old value"), QStringLiteral("new value"), false, false});
}

int CopyRule(TTransformScript& script, int index) {
    if (index < 0 || index >= script.Rules.size()) return -1;
    return InsertAfter(script.Rules, index, TTransformRule(script.Rules[index]));
}

int RemoveRule(TTransformScript& script, int index) {
    return RemoveAt(script.Rules, index);
}

int MoveRule(TTransformScript& script, int index, int delta) {
    return MoveBy(script.Rules, index, delta);
}

namespace {
std::mutex gActiveMutex;
// Starts as an empty set, so ApplyTransforms called before any SetActiveTransforms returns text
// unchanged.
std::shared_ptr<const TTransformSet> gActive = std::make_shared<const TTransformSet>();
} // namespace

void SetActiveTransforms(const TTransformSet& set) {
    // The copy is made before the lock is taken, which keeps the locked part to a pointer swap.
    auto copy = std::make_shared<const TTransformSet>(set);
    const std::lock_guard lock(gActiveMutex);
    gActive = std::move(copy);
}

std::shared_ptr<const TTransformSet> ActiveTransforms() {
    const std::lock_guard lock(gActiveMutex);
    // Returning the shared_ptr by value lets a caller keep using a set after another thread has
    // replaced it.
    return gActive;
}

QString ApplyTransforms(const QString& text, const QString& target) {
    return ActiveTransforms()->Apply(text, target);
}
