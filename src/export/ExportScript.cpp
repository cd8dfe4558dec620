/*
 * Turns the text of a ".tse" script into a TExportScript: settings taken from directives, and a
 * tree of text and block nodes. ParseExportScript reads one line at a time and lets directiveOf
 * classify it. Setting directives fill Settings, while $select and $endselect push and pop a stack
 * of open blocks. A closed block is appended to the children of the block around it, or to
 * Document at the top. Only the first error is kept. LoadExportScript reads and decodes a file
 * before parsing it, and LoadExportScripts does that for each ".tse" name in a folder.
 */
#include "export/ExportScript.h"

#include "model/InputFile.h"
#include "model/NativeName.h"

#include <QRegularExpression>

namespace {

// The most blocks that may be open at once: the 64th nested $select is accepted and the 65th is
// refused.
constexpr size_t kMaxDepth = 64;

enum class TDirective {
    None,
    Notes,
    FileName,
    Encoding,
    WriteBom,
    IsHtml,
    Relative,
    Escape,
    Open,
    Close,
    Select,
    EndSelect,
};

struct TDirectiveName {
    const char* name;
    TDirective directive;
};

// directiveOf lowercases the word before matching it against this table, so "$File_Name" sets the
// file name just as "$file_name" does.
constexpr TDirectiveName kDirectives[] = {
    {"file_notes", TDirective::Notes},       {"file_name", TDirective::FileName},
    {"file_encoding", TDirective::Encoding}, {"file_writebom", TDirective::WriteBom},
    {"file_ishtml", TDirective::IsHtml},     {"file_relativepaths", TDirective::Relative},
    {"file_escape", TDirective::Escape},     {"document_open", TDirective::Open},
    {"document_close", TDirective::Close},   {"select", TDirective::Select},
    {"endselect", TDirective::EndSelect},
};

// The directive a line holds, and its value (the rest of the line, trimmed). A word after
// '$' that looks like a directive of ours but is none gives unknown (a misspelt directive
// must not end up as document text); anything else is text.
TDirective directiveOf(const QString& line, QString* value, QString* unknown) {
    // Leading white space is trimmed, so an indented directive still counts. For "$select %album%,
    // 10" the word is "select" and the value is "%album%, 10".
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('$'))) return TDirective::None;
    qsizetype end = 1;
    while (end < t.size() && (t[end].isLetterOrNumber() || t[end] == QLatin1Char('_'))) ++end;
    const QString word = t.mid(1, end - 1).toLower();
    for (const TDirectiveName& d : kDirectives) {
        if (word == QLatin1String(d.name)) {
            *value = t.mid(end).trimmed();
            return d.directive;
        }
    }
    static const QRegularExpression ours(QStringLiteral("^(file_|document_|end|sel)"));
    // A word that is not in the table and runs straight into another character is text: for
    // "$5.00" the word is "5", followed by '.'.
    if (end < t.size() && !t[end].isSpace()) return TDirective::None; // "$5.00", "$select:"…
    // "$file_nam x" gives unknown "$file_nam", and so does a bare "$end" at the end of a line.
    if (ours.match(word).hasMatch()) *unknown = t.left(end);
    return TDirective::None;
}

// Only a trimmed "1" turns a flag on. "yes" or "true" set it to false, and a later directive with
// any other value switches it off again.
bool isOn(const QString& value) {
    return value.trimmed() == QLatin1String("1");
}

// Consecutive text lines merge into one node, whose Line is the first of them; a block in between
// starts a new node. Every line is given CR LF, whatever line endings the script file had.
void addText(std::vector<TExportNode>& nodes, const QString& line, int lineNumber) {
    if (nodes.empty() || nodes.back().IsBlock) {
        TExportNode text;
        text.Line = lineNumber;
        nodes.push_back(std::move(text));
    }
    nodes.back().Text += line + QLatin1String("\r\n");
}

// Text is listed only at the top level; text inside a block is skipped. A block at depth 1 with
// grouping %title% and limit 0 gives "[SELECT] • %title% | All".
void addStructure(const std::vector<TExportNode>& nodes, int depth, QStringList& out) {
    for (const TExportNode& node : nodes) {
        if (!node.IsBlock) {
            if (depth == 0) out << QStringLiteral("[TEXT]");
            continue;
        }
        out << QStringLiteral("[SELECT] ") + QString(depth, QChar(0x2022)) +
                   (depth ? QStringLiteral(" ") : QString()) + node.Grouping + QStringLiteral(" | ") +
                   (node.Limit > 0 ? QString::number(node.Limit) : QStringLiteral("All"));
        addStructure(node.Children, depth + 1, out);
    }
}

} // namespace

QStringList TExportScript::Structure() const {
    QStringList out;
    addStructure(Document, 0, out);
    return out;
}

TExportScript ParseExportScript(const QString& text, const QString& name) {
    TExportScript script;
    script.Name = name;
    QString body = text;
    // Normalizing CR LF and lone CR to LF lets one split handle scripts from any platform.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = body.split(QLatin1Char('\n'));
    // A final newline would otherwise leave an empty last element, which would become an extra
    // empty text line.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();

    bool opened = false;
    bool closed = false;
    // The open blocks, innermost last; each with the line it started on.
    std::vector<TExportNode> stack;
    // Parsing goes on after an error, but only the first message is kept.
    auto fail = [&](int line, const QString& why) {
        if (script.Error.isEmpty()) script.Error = QStringLiteral("line %1: %2").arg(line).arg(why);
    };
    // Where text and finished blocks go: the innermost open block, or the top-level document.
    auto current = [&]() -> std::vector<TExportNode>& {
        return stack.empty() ? script.Document : stack.back().Children;
    };
    for (int i = 0; i < lines.size() && !closed; ++i) {
        const int lineNumber = i + 1;
        const QString& line = lines[i];
        QString value, unknown;
        const TDirective directive = directiveOf(line, &value, &unknown);
        if (!unknown.isEmpty()) {
            fail(lineNumber, QStringLiteral("unknown directive %1").arg(unknown));
            continue;
        }
        // Setting directives are honoured anywhere before $document_close, inside the document
        // too, and a later one overrides an earlier one.
        TExportSettings& s = script.Settings;
        switch (directive) {
        case TDirective::Notes:
            s.Notes = value;
            break;
        case TDirective::FileName:
            s.FileName = value;
            break;
        case TDirective::Encoding:
            s.Encoding = ParseExportEncoding(value);
            break;
        case TDirective::WriteBom:
            s.WriteBom = isOn(value);
            break;
        case TDirective::IsHtml:
            s.Html = isOn(value);
            break;
        case TDirective::Relative:
            s.RelativePaths = isOn(value);
            break;
        case TDirective::Escape:
            // A refused value leaves Escape as it was but still marks it as given; the script then
            // carries an Error.
            if (!ParseExportEscape(value, &s.Escape))
                fail(lineNumber,
                     QStringLiteral("$file_escape takes none, html, xml or csv, not \"%1\"").arg(value));
            s.EscapeSet = true;
            break;
        case TDirective::Open:
            // A second $document_open is an error, and the document goes on being read.
            if (opened) fail(lineNumber, QStringLiteral("a second $document_open"));
            opened = true;
            break;
        case TDirective::Close:
            // $document_close ends reading: no line after it is looked at. When it comes before
            // $document_open, it also records an error.
            if (!opened) fail(lineNumber, QStringLiteral("$document_close before $document_open"));
            closed = true;
            break;
        case TDirective::Select: {
            if (!opened) {
                fail(lineNumber, QStringLiteral("$select before $document_open"));
                break;
            }
            TExportNode block;
            block.IsBlock = true;
            block.Line = lineNumber;
            // "%album%, 10" gives grouping "%album%" and limit 10. "%album%," gives limit 0 (all).
            // "%album%, -3" gives an error. When the text after the comma is not a number, toInt
            // yields 0, so no negative-limit error follows.
            const qsizetype comma = value.lastIndexOf(QLatin1Char(','));
            block.Grouping = value;
            if (comma >= 0) {
                bool ok = false;
                const int limit = value.mid(comma + 1).trimmed().toInt(&ok);
                // Only a number after the last comma is a limit: "%artist%, %album%" groups by both.
                if (ok || value.mid(comma + 1).trimmed().isEmpty()) {
                    block.Grouping = value.left(comma).trimmed();
                    block.Limit = ok ? limit : 0;
                    if (limit < 0) fail(lineNumber, QStringLiteral("a negative limit"));
                }
            }
            if (block.Grouping.isEmpty()) fail(lineNumber, QStringLiteral("$select without a template"));
            // Blocks are written by recursion; no document needs anything near this depth.
            if (stack.size() >= kMaxDepth) {
                fail(lineNumber, QStringLiteral("blocks nest deeper than %1").arg(kMaxDepth));
                break;
            }
            stack.push_back(std::move(block));
            break;
        }
        case TDirective::EndSelect:
            // An $endselect before $document_open is ignored without an error.
            if (!opened) break;
            if (stack.empty()) {
                fail(lineNumber, QStringLiteral("$endselect without $select"));
                break;
            }
            {
                // The block is popped before current() is called, so it lands in its parent and
                // not inside itself.
                TExportNode block = std::move(stack.back());
                stack.pop_back();
                current().push_back(std::move(block));
            }
            break;
        case TDirective::None:
            // Lines before $document_open are dropped.
            if (opened) addText(current(), line, lineNumber);
            break;
        }
    }
    // Reports the innermost unclosed block at its starting line. A missing $document_close is no
    // error: the document then ends with the script.
    if (!stack.empty())
        fail(stack.back().Line,
             QStringLiteral("$select %1 is not closed by $endselect").arg(stack.back().Grouping));
    else if (!opened)
        fail(lines.size(), QStringLiteral("no $document_open: the script writes nothing"));
    return script;
}

TExportScript LoadExportScript(const QString& path) {
    // "/x/Albums.TSE" gives the name "Albums". Both cuts ignore case for the extension only.
    QString name = path.section(QLatin1Char('/'), -1);
    if (name.endsWith(QLatin1String(".tse"), Qt::CaseInsensitive)) name.chop(4);
    // A script is a page of text; anything far larger is not one.
    const TInputFile input = ReadInputFile(path, InputLimit::kScript);
    // A file that cannot be read still yields a named script with a Path, with an empty Document
    // and an Error, so IsValid is false.
    if (!input.Ok()) {
        TExportScript script;
        script.Name = name;
        script.Path = path;
        script.Error = QStringLiteral("cannot read %1: %2").arg(DisplayName(path), input.Problem);
        return script;
    }
    TExportScript script = ParseExportScript(DecodeTextFile(input.Bytes), name);
    script.Path = path;
    return script;
}

std::vector<TExportScript> LoadExportScripts(const QString& folder) {
    std::vector<TExportScript> scripts;
    const TFolderEntries entries = ListFolder(folder);
    // The prefix ensures exactly one '/' between folder and name, whether or not the folder ends
    // with one.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // Only names ending in ".tse" (any case) are taken. A script that fails to parse is kept in
    // the list, carrying its Error.
    for (const QString& name : entries.Files)
        if (name.endsWith(QLatin1String(".tse"), Qt::CaseInsensitive))
            scripts.push_back(LoadExportScript(prefix + name));
    return scripts;
}

// The first name matching case-insensitively wins, and its index is returned as an int.
int FindExportScript(const std::vector<TExportScript>& scripts, const QString& name) {
    for (size_t i = 0; i < scripts.size(); ++i)
        if (scripts[i].Name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}
