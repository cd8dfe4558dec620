/*
 * Checks how export scripts are read. ParseExportScript splits the directives before
 * $document_open into Settings, and turns the lines between $document_open and $document_close
 * into a tree of text and $select nodes. Bad input becomes an Error that names the line.
 * LoadExportScripts and FindExportScript are checked against the scripts in the data folder, and
 * DecodeTextFile against the byte encodings a script file may come in.
 */
#include "export/ExportScript.h"

#include "export/PrintQt.h"

#include <gtest/gtest.h>

namespace {

// Appends an LF after each C string, so {"a", "b"} becomes "a\nb\n". The parsed text nodes below
// still end in "\r\n", so the parser sets its own line ending whatever the input uses.
QString lines(std::initializer_list<const char*> text) {
    QString out;
    for (const char* line : text) out += QString::fromUtf8(line) + QLatin1Char('\n');
    return out;
}

// The plain line before $document_open is dropped, the line starting "$5.00" stays text, and the
// $select after $document_close never reaches the tree, which leaves exactly five top-level nodes.
TEST(ExportScript, DirectivesAndNestedBlocks) {
    const TExportScript s = ParseExportScript(lines({
        "$file_notes Albums by artist",
        "ignored before the document",
        "$file_name %workpath%out.xml",
        "$file_encoding UTF-16",
        "$file_writebom 1",
        "$file_ishtml 1",
        "$file_relativepaths 1",
        "$file_escape XML",
        "$document_open",
        "<head>",
        "$select %artist%,2",
        "<a>",
        "$select %album%",
        "<b/>",
        "$endselect",
        "<between>",
        "$select %title%, %year%",
        "$endselect",
        "</a>",
        "$endselect",
        "$5.00 is text, $selection too",
        "$select %genre%,",
        "$endselect",
        "<foot>",
        "$document_close",
        "$select after the end is ignored",
    }));
    ASSERT_TRUE(s.IsValid()) << s.Error.toStdString();
    EXPECT_EQ(s.Settings.Notes, "Albums by artist");
    EXPECT_EQ(s.Settings.FileName, "%workpath%out.xml");
    EXPECT_EQ(s.Settings.Encoding, TExportEncoding::Utf16);
    EXPECT_TRUE(s.Settings.WriteBom);
    EXPECT_TRUE(s.Settings.Html);
    EXPECT_TRUE(s.Settings.RelativePaths);
    EXPECT_EQ(s.Settings.ValueEscape(), TExportEscape::Xml);
    ASSERT_EQ(s.Document.size(), 5u);
    EXPECT_EQ(s.Document[0].Text, "<head>\r\n");
    const TExportNode& artist = s.Document[1];
    EXPECT_EQ(artist.Grouping, "%artist%");
    // The ",2" after the template becomes Limit 2 and is not kept in Grouping.
    EXPECT_EQ(artist.Limit, 2);
    // Text keeps its place between the nested blocks.
    ASSERT_EQ(artist.Children.size(), 5u);
    EXPECT_EQ(artist.Children[0].Text, "<a>\r\n");
    EXPECT_EQ(artist.Children[1].Grouping, "%album%");
    EXPECT_EQ(artist.Children[2].Text, "<between>\r\n");
    // A comma without a number after it is part of the template.
    EXPECT_EQ(artist.Children[3].Grouping, "%title%, %year%");
    EXPECT_EQ(artist.Children[3].Limit, 0);
    EXPECT_EQ(artist.Children[4].Text, "</a>\r\n");
    EXPECT_EQ(s.Document[2].Text, "$5.00 is text, $selection too\r\n");
    // A comma with nothing after it is dropped here, unlike the comma inside "%title%, %year%"
    // above.
    EXPECT_EQ(s.Document[3].Grouping, "%genre%");
    EXPECT_EQ(s.Document[4].Text, "<foot>\r\n");
    // Structure lists the tree depth first: one entry per top-level text node and one per select
    // at any depth. A limit of 0 is shown as "All", and selects inside a block get a bullet. Text
    // inside a block, such as "<between>", gets no entry.
    EXPECT_EQ(s.Structure(),
              (QStringList{"[TEXT]", "[SELECT] %artist% | 2", QString::fromUtf8("[SELECT] • %album% | All"),
                           QString::fromUtf8("[SELECT] • %title%, %year% | All"), "[TEXT]",
                           "[SELECT] %genre% | All", "[TEXT]"}));
}

// With no $file_escape, the HTML flag picks Html or None. An explicit $file_escape wins over the
// flag, and "csv" in lower case is accepted just as "XML" in upper case is.
TEST(ExportScript, HtmlCompatibleMeansHtmlEscapingUnlessTold) {
    EXPECT_EQ(ParseExportScript("$file_ishtml 1\n$document_open\n").Settings.ValueEscape(),
              TExportEscape::Html);
    EXPECT_EQ(ParseExportScript("$file_ishtml 0\n$document_open\n").Settings.ValueEscape(),
              TExportEscape::None);
    EXPECT_EQ(ParseExportScript("$file_ishtml 1\n$file_escape csv\n$document_open\n").Settings.ValueEscape(),
              TExportEscape::Csv);
}

// Each case must give IsValid false and an Error holding the expected words. An unclosed $select
// is reported at the line that opened it, while a script with no $document_open at all gets no
// line number.
TEST(ExportScript, BadScriptsSayWhereAndWhy) {
    struct TCase {
        const char* text;
        const char* error;
    } cases[] = {
        {"$document_open\n$select %artist%\nrow\n$document_close\n",
         "line 2: $select %artist% is not closed by $endselect"},
        {"$document_open\n$select %a%\n$select %b%\n$endselect\n", "line 2: $select %a% is not closed"},
        {"$document_open\n$endselect\n", "line 2: $endselect without $select"},
        {"$document_open\n$file_nmae x.html\n", "line 2: unknown directive $file_nmae"},
        {"$document_open\n$selct %artist%\n", "line 2: unknown directive $selct"},
        {"$file_escape json\n$document_open\n", "line 1: $file_escape takes none, html, xml or csv"},
        {"$select %artist%\n$endselect\n", "line 1: $select before $document_open"},
        {"$file_name x\n", "no $document_open"},
        {"$document_open\n$select ,3\n$endselect\n", "line 2: $select without a template"},
        {"$document_open\n$select %a%,-1\n$endselect\n", "line 2: a negative limit"},
    };
    // Nesting without end would exhaust the stack of the writer: refused while parsing.
    const QByteArray deep = "$document_open\n" + QByteArray("$select %a%\n").repeated(100000) +
                            QByteArray("$endselect\n").repeated(100000);
    EXPECT_EQ(ParseExportScript(QString::fromUtf8(deep)).Error, "line 66: blocks nest deeper than 64");
    for (const TCase& c : cases) {
        const TExportScript s = ParseExportScript(QString::fromUtf8(c.text), "bad");
        EXPECT_FALSE(s.IsValid()) << c.text;
        EXPECT_TRUE(s.Error.startsWith(QString::fromUtf8(c.error)) ||
                    s.Error.contains(QString::fromUtf8(c.error)))
            << c.text << " gave: " << s.Error.toStdString();
    }
}

TEST(ExportScript, ShippedScriptsLoad) {
    // The four shipped scripts must come back in this order, each valid and carrying notes.
    const std::vector<TExportScript> scripts = LoadExportScripts(QStringLiteral(VELLUM_DATA_DIR "/scripts"));
    QStringList names;
    for (const TExportScript& s : scripts) {
        names << s.Name;
        EXPECT_TRUE(s.IsValid()) << s.Name.toStdString() << ": " << s.Error.toStdString();
        EXPECT_FALSE(s.Settings.Notes.isEmpty()) << s.Name.toStdString();
    }
    EXPECT_EQ(names, (QStringList{"csv - table", "html - simple", "txt - plain list", "xml - albums list"}));
    // Lookup by name ignores case and gives the index in the loaded list, or -1 when nothing
    // matches.
    EXPECT_EQ(FindExportScript(scripts, "HTML - Simple"), 1);
    EXPECT_EQ(FindExportScript(scripts, "nothing"), -1);
}

TEST(ExportScript, ScriptFileEncodings) {
    // A byte-order mark decides; without one, UTF-8 when it is valid, else the ANSI code page.
    const QString text = QString::fromUtf8("$document_open\nПесни & Lieder\n");
    // Writes each UTF-16 code unit low byte first after the FF FE mark. The Cyrillic letters have
    // a non-zero high byte, so reading the wrong byte order would show.
    QByteArray utf16le("\xFF\xFE", 2);
    for (QChar c : text) utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    QByteArray utf16be("\xFE\xFF", 2);
    for (QChar c : text) utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    EXPECT_EQ(DecodeTextFile(utf16le), text);
    EXPECT_EQ(DecodeTextFile(utf16be), text);
    EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBF" + text.toUtf8()), text);
    EXPECT_EQ(DecodeTextFile(text.toUtf8()), text);
    // The lone 0xE9 byte is not valid UTF-8, so the code-page fallback turns it into é.
    EXPECT_EQ(DecodeTextFile("Caf\xE9"), QString::fromUtf8("Café")); // windows-1252
}

} // namespace
