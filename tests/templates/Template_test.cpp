/*
 * Checks template expansion, where %name% placeholders are replaced by a record's fields, by
 * computed file properties or by file-name parts. Square-bracket sections are kept only when a
 * placeholder inside them produced text, and quotes make brackets literal. TTemplateOptions set
 * the number formats, an escaping hook for values, the counter and index, and path settings such
 * as a base folder and forward slashes. ExpandFolders splits the output only at separators the
 * template wrote itself. One parsed TTemplate is expanded from several threads, and long random
 * templates must still give a bounded result.
 */
#include "model/DisplayFormat.h"
#include "templates/Template.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A tagged file as a read gives it.
TMetaData Song() {
    TMetaData r;
    r.Name = QStringLiteral("/music/Artist/Album/01 Intro.mp3");
    r.SetField("ARTIST", "Solo");
    r.SetField("TITLE", "Intro");
    r.SetField("ALBUM", "Album");
    r.SetField("YEAR", "1999");
    r.SetField("TRACK", "7");
    r.SetField("TOTALTRACKS", "12");
    r.SetField("DISC", "2");
    r.SetField("TOTALDISCS", "3");
    r.Time = 65000;
    r.Size = 2048;
    r.Bitrate = 192;
    r.Samplerate = 44100;
    r.Mode = "Joint Stereo";
    r.Codec = "MPEG 1 Layer III";
    r.Profile = "LAME 3.100";
    r.Tagver = "id3v1.1+2.3";
    return r;
}

struct TCase {
    const char* templ;
    const char* expected;
};

void ExpectAll(const TMetaData& r, const TTemplateOptions& o, std::initializer_list<TCase> cases) {
    // Each template is printed on failure, so a failing row in a list can be found.
    for (const TCase& c : cases) EXPECT_EQ(ExpandTemplate(U(c.templ), r, o), U(c.expected)) << c.templ;
}

// "[%comment% %year%]" gives " 1999" because YEAR gave text even though COMMENT was empty.
// "[(live)]" has no placeholder, so it is dropped. In "100% %title%", the '%' of "100%" pairs with
// the next '%' to form an unknown name, which gives "". That leaves "100title%". In "100%
// %track%", the computed name %track% claims its '%' signs first, so the literal "100% " survives.
TEST(ExpandTemplate, FieldsSectionsAndEscapes) {
    TMetaData r = Song();
    ExpectAll(r, {},
              {
                  {"", ""},
                  {"%artist% - %title%", "Solo - Intro"},
                  {"%ARTIST% - %Title%", "Solo - Intro"},
                  {"%nosuchfield%|%comment%", "|"},
                  {"plain text", "plain text"},
                  // Sections: kept when a placeholder in them gave text.
                  {"[%comment% - ]%title%", "Intro"},
                  {"[%album% - ]%title%", "Album - Intro"},
                  {"[(live)]%title%", "Intro"},
                  {"[%comment% %year%]", " 1999"},
                  {"[%comment%][%album%]", "Album"},
                  {"'['%year%']' %album%", "[1999] Album"},
                  {"['['%comment%']']x", "x"},
                  // Brackets alternate; a section left open is kept.
                  {"[%comment% - %title%", " - Intro"},
                  {"%album%] %title%", "Album Intro"},
                  {"a]b[c", "ac"},
                  // A '%' that starts no placeholder pairs with the next one on its line.
                  {"100% %title%", "100title%"},
                  {"50%", "50%"},
                  {"%", "%"},
                  {"%%", "%%"},
                  {"%%artist%", "Solo"},
                  {"%a\n%title%", "%a\nIntro"},
                  // Computed names claim their text first.
                  {"100% %track%", "100% 07"},
                  {"%track%disc%", "07disc%"},
              });
}

// The escaping hook sees each value alone: never the template's own text, never %_nl%, and a
// section still depends on whether the value was empty.
void Bracket(QStringView value, QString& out) {
    out += QLatin1Char('{');
    out += value;
    out += QLatin1Char('}');
}

// The literal "<" and ">", the " " and the "\r\n" of %_nl% stay unwrapped, while computed values
// such as "01:05" are wrapped. COMMENT is empty, so its section is still dropped and no "{}"
// appears.
TEST(ExpandTemplate, EscapeHookWrapsValuesOnly) {
    TMetaData r = Song();
    r.SetField("COMMENT", "");
    TTemplateOptions o;
    o.EscapeValue = Bracket;
    ExpectAll(r, o,
              {
                  {"<%artist%> %_length%%_nl%", "<{Solo}> {01:05}\r\n"},
                  {"[%comment% - ]%title%", "{Intro}"},
                  {"%filename%%fileext%", "{01 Intro}{.mp3}"},
                  {"%track%/%totaltracks%", "{07}/{12}"},
              });
}

// By default the track is two digits and the disc is plain. Each total follows its own number's
// format: "07/12 2/3", and under "%.3d"/"%.2d" it becomes "007/012 02/03".
TEST(ExpandTemplate, NumbersFollowTheirFormats) {
    TMetaData r = Song();
    TTemplateOptions o;
    ExpectAll(r, o, {{"%track%/%totaltracks% %disc%/%totaldiscs%", "07/12 2/3"}});
    o.TrackFormat = "%.3d";
    o.DiscFormat = "%.2d";
    ExpectAll(r, o, {{"%track%/%totaltracks% %disc%/%totaldiscs%", "007/012 02/03"}});
    o.TrackFormat = "%d";
    ExpectAll(r, o, {{"%Track%", "7"}});
    // Only a plain number of at least 1 is formatted; anything else comes out as stored.
    o.TrackFormat = "%.2d";
    // Values that are not a plain number of at least 1 come out unchanged. This covers a split
    // "7/12", zero, a negative, a leading space, letters, and a number too large to format. "007"
    // is a plain number and is reformatted to "07". Once TRACK is deleted, its section drops.
    for (const char* raw : {"7/12", "0", "-3", " 7", "A1", "99999999999"}) {
        r.SetField("TRACK", raw);
        EXPECT_EQ(ExpandTemplate("%track%", r, o), U(raw));
    }
    r.SetField("TRACK", "007");
    EXPECT_EQ(ExpandTemplate("%track%", r, o), "07");
    r.Delete("TRACK");
    EXPECT_EQ(ExpandTemplate("[%track%. ]%title%", r, o), "Intro");
}

// Counter 3 becomes "03" and Index 42 becomes "00042". %albumartist% falls back to ARTIST while no
// ALBUMARTIST is set. The cover text follows PicParam. Time 6000000 gives "100:00", with minutes
// not carried into hours. Size 3145728 gives "3.00 MB" and 1023 gives "1023 B".
TEST(ExpandTemplate, ComputedProperties) {
    TMetaData r = Song();
    TTemplateOptions o;
    o.Counter = 3;
    o.Index = 42;
    ExpectAll(r, o,
              {
                  {"%_channels%|%_samplerate%|%_bitrate%", "Joint Stereo|44100|192"},
                  {"%_length%|%_length_sec%", "01:05|65"},
                  {"%_filesize%|%_filesize_bytes%", "2 KB|2048"},
                  {"%_codec%|%_codec_profile%|%_tagtype%", "MPEG 1 Layer III|LAME 3.100|id3v1.1+2.3"},
                  {"%hascover%|%_HasCover%", "no cover|no cover"},
                  {"%_counter%|%_index%", "03|00042"},
                  {"a%_nl%b", "a\r\nb"},
                  {"%albumartist%", "Solo"},
                  // No date: the date names read as fields, which no record has.
                  {"[%_filedate%]|[%_filedate_rfc%]", "|"},
              });
    r.SetField("ALBUMARTIST", "Band");
    r.PicParam = "1234|front";
    r.Time = 6000000;
    r.Size = 3145728;
    r.Date = DateTimeToDays(QDateTime(QDate(2012, 6, 5), QTime(14, 3, 9)));
    ExpectAll(r, o,
              {
                  {"%albumartist%", "Band"},
                  {"%hascover%", "cover"},
                  {"%_length%", "100:00"},
                  {"%_filesize%", "3.00 MB"},
                  {"%_filedate_rfc%", "Tue, 5 Jun 2012 14:03:09"},
                  // Only a template that writes the name in lower case gets the date.
                  {"%_FILEDATE%", ""},
                  {"%_FILEDATE_RFC%", ""},
              });
    // The plain file date is compared with FormatFileDate, so this test does not fix its format.
    // The next line only checks that it is non-empty.
    EXPECT_EQ(ExpandTemplate("%_filedate%", r, o), FormatFileDate(r.Date));
    EXPECT_FALSE(FormatFileDate(r.Date).isEmpty());
    r.Size = 1023;
    r.Time = 0;
    ExpectAll(r, o, {{"%_filesize%", "1023 B"}, {"[%_counter%]", ""}});
}

// With WorkFolder "/music", %workpath% gets a trailing slash. A template that spells FOLDERNAME2
// in upper case still gets the folder name, because it also writes "%foldername" in lower case
// elsewhere.
TEST(ExpandTemplate, FileNamesAndFolders) {
    TMetaData r = Song();
    TTemplateOptions o;
    o.WorkFolder = "/music";
    ExpectAll(r, o,
              {
                  {"%filename%|%fileext%|%filenameext%", "01 Intro|.mp3|01 Intro.mp3"},
                  {"%filepath%", "/music/Artist/Album/"},
                  {"%fullfilenameext%", "/music/Artist/Album/01 Intro.mp3"},
                  {"%workpath%", "/music/"},
                  {"%foldername%|%foldername2%|%foldername3%", "Album|Artist|music"},
                  // Folder names only for a template that writes "%foldername" in lower case.
                  {"%FOLDERNAME%", ""},
                  {"%FOLDERNAME2% %foldername%", "Artist Album"},
              });
    // RelativeTo rewrites %filepath%, %fullfilenameext% and %workpath% relative to the base. The
    // work folder lies one level up, so %workpath% becomes "../".
    o.RelativeTo = "/music/Artist";
    ExpectAll(r, o,
              {
                  {"%filepath%", "Album/"},
                  {"%fullfilenameext%", "Album/01 Intro.mp3"},
                  {"%workpath%", "../"},
              });
    // When the base is the file's own folder, %filepath% is empty and its section drops. A base
    // with no common part gives "../../" steps up to the root.
    o.RelativeTo = "/music/Artist/Album/";
    ExpectAll(r, o, {{"[%filepath%]%filenameext%", "01 Intro.mp3"}});
    o.RelativeTo = "/other/place/";
    ExpectAll(r, o, {{"%fullfilenameext%", "../../music/Artist/Album/01 Intro.mp3"}});

    // A file at the root has no folder names; a name without extension none either.
    r.Name = "/README";
    ExpectAll(r, {}, {{"[%foldername%][%foldername2%]%filename%[%fileext%]", "README"}});

    // Forward slashes change backslash paths only: in a '/' path a '\' belongs to a name.
    o = {};
    o.ForwardSlashes = true;
    r.Name = "C:\\Music\\Album\\a.mp3";
    ExpectAll(r, o, {{"%fullfilenameext%", "C:/Music/Album/a.mp3"}, {"%filepath%", "C:/Music/Album/"}});
    ExpectAll(r, {}, {{"%filepath%", "C:\\Music\\Album\\"}, {"%foldername2%", "Music"}});
    r.Name = "/music/AC\\DC.mp3";
    ExpectAll(r, o, {{"%fullfilenameext%", "/music/AC\\DC.mp3"}});
}

// Values come out exactly as stored: never read again as template text, never changed by
// the characters the template language uses.
TEST(ExpandTemplate, ValuesAreNeverReadAsTemplateText) {
    // Each title holds characters the template language uses, such as placeholders, brackets,
    // quotes, '%' and slashes. Each must come out unchanged.
    TMetaData r = Song();
    const struct {
        const char* title;
        const char* templ;
        const char* expected;
    } cases[] = {
        {"%artist% fan", "%title% %artist%", "%artist% fan Solo"},
        {"%track%", "%title%", "%track%"},
        {"[live]", "[%title%]", "[live]"},
        {"'['x']'", "%title%", "'['x']'"},
        {"«a» ¿b", "[%title%]", "«a» ¿b"},
        {"100% %", "%title% %album%", "100% % Album"},
        {"a/b\\c", "%title%", "a/b\\c"},
        {"tab\tnul", "%title%", "tab\tnul"},
    };
    for (const auto& c : cases) {
        r.SetField("TITLE", U(c.title));
        EXPECT_EQ(ExpandTemplate(U(c.templ), r), U(c.expected)) << c.title;
    }
    r.SetField("TITLE", QString("a") + QChar(0) + QChar(1) + "b");
    // NUL and control characters in a value are copied through as they are.
    EXPECT_EQ(ExpandTemplate("%title%", r), r.GetField("TITLE"));
    // Template literals the language gives no meaning to stay too.
    EXPECT_EQ(ExpandTemplate(U("« %album% » ¿"), r), U("« Album » ¿"));
}

// ExpandFolders cuts the output at '\' or '/' only where the template itself wrote them. The plain
// Expand keeps the separator as text.
TEST(ExpandTemplate, FoldersAreCutAtTheTemplatesOwnSeparators) {
    TMetaData r = Song();
    const TTemplate backslash("%artist% - %album%\\%track% - %title%");
    EXPECT_EQ(backslash.ExpandFolders(r), QStringList({"Solo - Album", "07 - Intro"}));
    EXPECT_EQ(TTemplate("%artist%/%album%/%title%").ExpandFolders(r),
              QStringList({"Solo", "Album", "Intro"}));
    // The plain expansion keeps what the template wrote.
    EXPECT_EQ(backslash.Expand(r), "Solo - Album\\07 - Intro");
    // A value never makes a folder.
    r.SetField("ALBUM", "Up/Down\\Left");
    EXPECT_EQ(backslash.ExpandFolders(r), QStringList({"Solo - Up/Down\\Left", "07 - Intro"}));
    // A separator inside a dropped section goes with it.
    const TTemplate optional("[%comment%/]%title%");
    EXPECT_EQ(optional.ExpandFolders(r), QStringList({"Intro"}));
    r.SetField("COMMENT", "C");
    EXPECT_EQ(optional.ExpandFolders(r), QStringList({"C", "Intro"}));
    // A "//" and an empty %nothing% each leave an empty part, so empty folder names are not merged
    // away. An empty template still gives one empty part.
    EXPECT_EQ(TTemplate("%artist%//%nothing%/%title%").ExpandFolders(r),
              QStringList({"Solo", "", "", "Intro"}));
    EXPECT_EQ(TTemplate("").ExpandFolders(r), QStringList({""}));
}

TEST(ExpandTemplate, OneParsedTemplateServesManyRecordsAndThreads) {
    // The templates and records share nothing across calls. Record 0 has no album (0 % 3 == 0), so
    // its section drops, and track 0 stays "0" because only numbers of at least 1 are formatted.
    // Record 1 gets album "A1", track "01" and a Time of 1000, which gives "(00:01)".
    const TTemplate t("[%album%\\]%track% - %title%[ (%_length%)]");
    std::vector<TMetaData> records;
    for (int i = 0; i < 200; ++i) {
        TMetaData r;
        r.Name = QStringLiteral("/m/%1.mp3").arg(i);
        r.SetField("TITLE", QStringLiteral("T%1").arg(i));
        r.SetField("TRACK", QString::number(i % 20));
        if (i % 3) r.SetField("ALBUM", QStringLiteral("A%1").arg(i % 7));
        r.Time = (i % 2) * 1000 * i;
        records.push_back(r);
    }
    std::vector<QString> expected;
    // The expected texts come from single-threaded expansion and are only read afterwards by the
    // threads.
    for (const TMetaData& r : records) expected.push_back(t.Expand(r));
    EXPECT_EQ(expected[0], "0 - T0 (00:00)");
    EXPECT_EQ(expected[1], "A1\\01 - T1 (00:01)");
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            QString buffer;
            for (int round = 0; round < 50; ++round)
                for (size_t i = 0; i < records.size(); ++i) {
                    buffer.clear();
                    t.ExpandTo(buffer, records[i]);
                    if (buffer != expected[i]) ++mismatches[size_t(k)];
                }
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(ExpandTemplate, BadTemplatesGiveAResult) {
    TMetaData r = Song();
    r.SetField("COMMENT", QString("ctl\x01\x1f") + QChar(0));
    // Long templates of every kind of character the language knows.
    const char* pieces[] = {"%", "[", "]", "'",     "'['",       "']'", "%artist%",     "%track%", "\n", "\\",
                            "/", "x", " ", "%_nl%", "%comment%", "%%",  "%foldername%", "<",       ">"};
    QRandomGenerator g(7);
    // The pieces mix every mark the language knows, including unpaired ones, so the templates of
    // at least 10000 characters are mostly malformed. The checks only bound the output to four
    // times the template's length and require ExpandFolders to return at least one part.
    for (int round = 0; round < 20; ++round) {
        QString templ;
        while (templ.size() < 10000) templ += QLatin1String(pieces[g.bounded(int(std::size(pieces)))]);
        const TTemplate t(templ);
        const QString text = t.Expand(r);
        EXPECT_LE(text.size(), templ.size() * 4) << round;
        const QStringList parts = t.ExpandFolders(r);
        EXPECT_GE(parts.size(), 1);
    }
    const QString huge = QString("%artist%").repeated(1250);
    EXPECT_EQ(ExpandTemplate(huge, r), QString("Solo").repeated(1250));
    // 10000 '[' open sections that never contain text, so nothing is output.
    EXPECT_EQ(ExpandTemplate(QString("[").repeated(10000), r), "");
    // The two runs of '%' differ only in parity: 9999 of them followed by "x" leave "x", while
    // 10000 leave "%x".
    EXPECT_EQ(ExpandTemplate(QString("%").repeated(9999) + "x", r), "x");
    EXPECT_EQ(ExpandTemplate(QString("%").repeated(10000) + "x", r), "%x");
}

// The table has 96 names. The first 72 are the record's field keys in order, computed properties
// begin at index 72 with _CHANNELS, file-name placeholders begin at 86, and SOURCESTRING is last
// at 95.
TEST(PlaceholderNames, FixedTableOf96) {
    const QStringList& names = PlaceholderNames();
    ASSERT_EQ(names.size(), 96);
    EXPECT_EQ(names.mid(0, 72), TMetaData::FieldKeys());
    EXPECT_EQ(names[72], "_CHANNELS");
    EXPECT_EQ(names[85], "_COUNTER");
    EXPECT_EQ(names[86], "FILENAME");
    EXPECT_EQ(names[95], "SOURCESTRING");
}

} // namespace
