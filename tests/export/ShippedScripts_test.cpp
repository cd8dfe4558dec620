// The shipped export scripts write documents that real parsers of each format accept, and
// that give back every value as it was, whatever characters it holds.

#include "common/TestUtil.h"
#include "export/ExportRun.h"
#include "export/PrintQt.h"
#include "model/NativeName.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Values full of what each format must escape.
std::vector<TMetaData> NastyRecords(const QString& folder) {
    // The rows carry double and single quotes, ampersands, angle brackets, commas, LF and CRLF
    // inside a value, a tab, a BEL, a CDATA end marker, and Cyrillic and CJK letters in both tags
    // and file names.
    struct TRow {
        const char* file;
        const char* artist;
        const char* title;
        const char* album;
    } rows[] = {
        {"01 \"Quoted\" & <x>.mp3", "Rock & Roll <Live>", "Say \"Hi\", 'friend'", "A, B & C"},
        {"02 naïve, too.flac", "Мумий Тролль", "Line one\nLine two\r\nthree", "Икра"},
        {"03 ctl.ogg", "Tab\there", "Bell\x07 and </td></tr>", "]]> <![CDATA[ x"},
        {"04 日本.mp3", "坂本龍一", "Merry Christmas Mr. Lawrence", "Coda"},
    };
    std::vector<TMetaData> records;
    int n = 0;
    for (const TRow& row : rows) {
        TMetaData r;
        r.Name = folder + "/" + U(row.file);
        r.SetField("ARTIST", U(row.artist));
        r.SetField("TITLE", U(row.title));
        r.SetField("ALBUM", U(row.album));
        r.SetField("TRACK", QString::number(++n));
        // Lengths of 61, 122, 183 and 244 seconds, in milliseconds, add up to 610 s. That is the
        // 00:10:10 the plain list must report.
        r.Time = 61000 * n;
        r.Size = 1000 * n;
        // The angle brackets check escaping in the XML kind attribute, where the checker reads the
        // codec back.
        r.Codec = "MPEG <1>";
        records.push_back(r);
    }
    return records;
}

// What a markup parser gives back: the value less the controls the format cannot hold.
QString WithoutControls(const QString& value) {
    QString out;
    for (const QChar c : value)
        if (c.unicode() >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
    return out;
}

// Loads "<name>.tse" from the data folder and runs it with the scratch folder as the work folder.
// EXPECT rather than ASSERT lets it still return the result, so each caller checks Files with
// ASSERT before taking the first file.
TExportResult RunShipped(const char* name, const std::vector<TMetaData>& records, const QString& work) {
    const TExportScript script =
        LoadExportScript(QStringLiteral(VELLUM_DATA_DIR "/scripts/") + U(name) + ".tse");
    EXPECT_TRUE(script.IsValid()) << script.Error.toStdString();
    TExportOptions options;
    options.WorkFolder = work;
    const TExportResult result = RunExport(script, script.Settings, records, options);
    EXPECT_TRUE(result.Ok()) << result.Error.toStdString();
    EXPECT_EQ(result.Files.size(), 1);
    return result;
}

// Compact JSON lets the whole expected table reach Python as one command-line argument.
QString Json(const QJsonArray& value) {
    return QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact));
}

TEST(ShippedScripts, CsvTableReadsBackThroughPythonCsv) {
    testutil::ScratchDir dir;
    const std::vector<TMetaData> records = NastyRecords(dir.path("music"));
    const TExportResult result = RunShipped("csv - table", records, dir.path());
    ASSERT_EQ(result.Files.size(), 1);
    QJsonArray expected;
    // CSV must keep every value raw, controls and line breaks included.
    for (const TMetaData& r : records)
        expected.append(QJsonArray{r.GetField("ARTIST"), r.GetField("TITLE"), r.GetField("ALBUM"), r.Name});
    // Python opens the file with utf-8-sig, which accepts an optional byte-order mark, and parses
    // it in csv strict mode. It requires the header to start with Artist and end with File, and
    // every row to have the header's width. Columns 0, 1, 2 and 12 are compared with artist,
    // title, album and path. Both sides are sorted by path, so the export's row order does not
    // matter.
    const testutil::ProcessResult py = testutil::python(QStringLiteral(R"(
import csv, json, sys
expected = json.loads(sys.argv[2])
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    rows = list(csv.reader(f, strict=True))
head, body = rows[0], rows[1:]
assert head[0] == 'Artist' and head[-1] == 'File', head
assert len(body) == len(expected), (len(body), body)
assert all(len(r) == len(head) for r in body), body
got = sorted([[r[0], r[1], r[2], r[12]] for r in body], key=lambda r: r[3])
want = sorted(expected, key=lambda r: r[3])
assert got == want, (got, want)
)"),
                                                        {result.Files.first(), Json(expected)});
    EXPECT_EQ(py.exitCode, 0) << py.err.toStdString();
}

TEST(ShippedScripts, XmlListReadsBackThroughElementTree) {
    testutil::ScratchDir dir;
    const std::vector<TMetaData> records = NastyRecords(dir.path("music"));
    const TExportResult result = RunShipped("xml - albums list", records, dir.path());
    ASSERT_EQ(result.Files.size(), 1);
    QJsonArray expected;
    // Control characters are removed from the expectation, since XML 1.0 cannot carry them even as
    // references.
    for (const TMetaData& r : records)
        expected.append(QJsonArray{WithoutControls(r.GetField("ARTIST")),
                                   WithoutControls(r.GetField("TITLE")), WithoutControls(r.GetField("ALBUM")),
                                   r.Name});
    // ElementTree requires an albums root whose files attribute equals the record count, and
    // tracks nested in album inside artist. Each track must repeat its artist, and the codec
    // string, angle brackets and all, must come back in the kind attribute.
    const testutil::ProcessResult py = testutil::python(QStringLiteral(R"(
import json, sys, xml.etree.ElementTree as ET
expected = json.loads(sys.argv[2])
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == 'albums' and root.get('files') == str(len(expected)), root.attrib
got = []
for artist in root.findall('artist'):
    for album in artist.findall('album'):
        for track in album.findall('track'):
            got.append([artist.get('name'), track.findtext('title'), album.get('title'), track.findtext('file')])
            assert track.findtext('artist') == artist.get('name')
            assert track.get('kind') == 'MPEG <1>', track.attrib
want = sorted(expected, key=lambda r: r[3])
got = sorted(got, key=lambda r: r[3])
assert got == want, (got, want)
)"),
                                                        {result.Files.first(), Json(expected)});
    EXPECT_EQ(py.exitCode, 0) << py.err.toStdString();
}

TEST(ShippedScripts, HtmlPageParsesStrictlyAndKeepsValues) {
    testutil::ScratchDir dir;
    const std::vector<TMetaData> records = NastyRecords(dir.path("music"));
    const TExportResult result = RunShipped("html - simple", records, dir.path());
    ASSERT_EQ(result.Files.size(), 1);
    QJsonArray expected;
    // The link in cell 7 is expected as "music/" plus the file name. That is relative to the
    // scratch folder passed as the work folder, under which the records lie.
    for (const TMetaData& r : records)
        expected.append(QJsonArray{WithoutControls(r.GetField("ARTIST")),
                                   WithoutControls(r.GetField("TITLE")), WithoutControls(r.GetField("ALBUM")),
                                   "music/" + r.Name.section('/', -1)});
    // html5lib in strict mode raises on any parse error. A missing module exits with code 3 and a
    // message, which fails the exit-code check below. Rows are taken under tbody if present, else
    // directly under table. The first row is the header, and line breaks are normalized on both
    // sides before comparing.
    const testutil::ProcessResult py = testutil::python(QStringLiteral(R"(
import json, sys
try:
    import html5lib
except ImportError:
    print('python3-html5lib is missing (scripts/install-deps.sh test)', file=sys.stderr)
    sys.exit(3)
expected = json.loads(sys.argv[2])
with open(sys.argv[1], 'rb') as f:
    data = f.read()
# strict: any parse error (an unescaped '<' or '&', a stray control character) raises.
doc = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(data)
rows = doc.findall('.//table/tbody/tr') or doc.findall('.//table/tr')
body = rows[1:]
assert len(body) == len(expected), len(body)
text = lambda e: ''.join(e.itertext())
got = []
for tr in body:
    cells = tr.findall('td')
    got.append([text(cells[0]), text(cells[1]), text(cells[2]), cells[7].find('a').get('href')])
# HTML reads every line break as LF.
norm = lambda s: s.replace('\r\n', '\n').replace('\r', '\n')
got = sorted([[norm(x) for x in r] for r in got], key=lambda r: r[3])
want = sorted([[norm(x) for x in r] for r in expected], key=lambda r: r[3])
assert got == want, (got, want)
)"),
                                                        {result.Files.first(), Json(expected)});
    EXPECT_EQ(py.exitCode, 0) << py.err.toStdString();
    // A second, independent parser.
    const testutil::ProcessResult lint =
        testutil::run(QStringLiteral("xmllint"), {"--html", "--noout", result.Files.first()});
    EXPECT_TRUE(lint.started) << "xmllint is missing (scripts/install-deps.sh test)";
    EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();
    EXPECT_TRUE(lint.err.isEmpty()) << lint.err.toStdString();
}

TEST(ShippedScripts, PlainListHoldsEveryValue) {
    testutil::ScratchDir dir;
    const std::vector<TMetaData> records = NastyRecords(dir.path("music"));
    const TExportResult result = RunShipped("txt - plain list", records, dir.path());
    ASSERT_EQ(result.Files.size(), 1);
    QFile f(result.Files.first());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Four records and the 610 seconds from NastyRecords give this first line.
    EXPECT_TRUE(text.startsWith("4 files, playing time 00:10:10")) << text.toStdString();
    for (const TMetaData& r : records) {
        EXPECT_TRUE(text.contains(r.GetField("ARTIST") + " - " + r.GetField("TITLE")))
            << r.Name.toStdString();
        // The plain list keeps values unchanged, controls included. Every album holds one record,
        // hence "(1 files".
        EXPECT_TRUE(text.contains(r.GetField("ALBUM") + " (1 files")) << r.Name.toStdString();
    }
}

} // namespace
