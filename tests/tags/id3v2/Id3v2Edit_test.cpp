// Edits one key at a time on real tags: the edited tag is rendered into a copy of the file (head
// tag replaced, the rest copied), and mutagen's view of the copy must equal its view of the
// original except for the frames of that key, which must hold what is expected. The audio
// bytes stay, and reading back gives the new values.

#include "Id3v2TestSupport.h"
#include "common/TestUtil.h"
#include "tags/id3v2/Id3v2Tag.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace id3test;

namespace {

// One parameterised edit. It gives the key and the values set on the file, and the minor version
// mutagen must report afterwards. It lists each changed mutagen frame key with its expected JSON.
// It also gives an optional read-back for when the tag stores the values in another form.
struct EditCase {
    const char* name;
    const char* file; // a fixture (mp3_*) or a corpus file
    const char* key;
    QStringList values;
    // For example, a 2.2 source expects 3, because saving writes 2.3.
    int version; // the edited file's version, as mutagen reads it
    // mutagen keys whose frames change, with what they hold afterwards (JSON; "null": gone).
    std::vector<std::pair<const char*, const char*>> changes;
    // What reading back gives when it is not the values themselves.
    std::optional<QStringList> readBack = std::nullopt;
};

// Names starting with mp3_ come from the fixtures; all others come from the corpus.
QString sourceOf(const char* file) {
    const QString name = QString::fromLatin1(file);
    return name.startsWith("mp3_") ? testutil::fixturePath(name) : testutil::corpusPath(name);
}

// The text is wrapped in brackets so that scalars and the bare literal null parse, since
// QJsonDocument takes only an array or an object at top level. An input of "null" yields a null
// value.
QJsonValue parsed(const char* json) {
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

// Serializes one value inside an array as compact JSON text. This way arrays, scalars and null all
// compare as strings and print readably on failure.
QString text(const QJsonValue& v) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
}

// Every record key with its values, but the keys given.
QMap<QString, QStringList> fieldsBut(const TId3v2Tag& t, const QStringList& but) {
    // Values sharing an id collect in order under one entry; ids listed in but are skipped
    // entirely.
    QMap<QString, QStringList> out;
    for (const TTagField& f : t.Fields())
        if (!but.contains(f.id)) out[f.id] << f.value;
    return out;
}

// TRACK and TOTALTRACKS share one frame, as do DISC and TOTALDISCS. Editing one may rewrite the
// other, so both are kept out of the set that must not change.
QStringList siblingsOf(const QString& key) {
    if (key == "TRACK" || key == "TOTALTRACKS") return {"TRACK", "TOTALTRACKS"};
    if (key == "DISC" || key == "TOTALDISCS") return {"DISC", "TOTALDISCS"};
    return {key};
}

// Fixture that takes one EditCase per instance.
class ID3v2Edit : public ::testing::TestWithParam<EditCase> {};

const QString kWmp = QStringLiteral("Windows Media Player 9 Series");

} // namespace

// Checks in two stages. First, the edited key reads back as expected, every other key reads as
// before, and the audio hash is unchanged. Then mutagen's frames are compared key by key against
// the expected changes.
TEST_P(ID3v2Edit, OneKeyChangesOnlyItsFrames) {
    const EditCase& c = GetParam();
    testutil::ScratchDir dir;
    const QString source = sourceOf(c.file);
    const QString target = dir.path("edited.mp3");
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(source));
    ASSERT_FALSE(t.IsDamaged()) << t.DamageReason().toStdString();
    // Captured before SetValues, because the edit changes t.
    const QMap<QString, QStringList> others = fieldsBut(t, siblingsOf(c.key));
    QString why;
    ASSERT_TRUE(t.SetValues(c.key, c.values, &why)) << why.toStdString();
    ASSERT_TRUE(renderInto(t, source, target));

    TId3v2Tag r;
    ASSERT_TRUE(r.ReadFromFile(target));
    EXPECT_FALSE(r.IsDamaged());
    // readBack stands in where the tag cannot keep the values apart, as in 2.3, where {"A","B"}
    // reads back as "A/B".
    EXPECT_EQ(values(r, c.key), c.readBack.value_or(c.values));
    EXPECT_EQ(fieldsBut(r, siblingsOf(c.key)), others) << "the other keys read as before";
    // Each file is hashed from the end of its own tag, so a tag that grows or shrinks does not
    // matter.
    EXPECT_EQ(testutil::sha256OfRange(target, r.Size()), testutil::sha256OfRange(source, t.Size()))
        << "the audio stays";

    // Everything below needs mutagen.
    NEED_ORACLE(testutil::haveMutagen());
    const QJsonObject before = mutagenView(source), after = mutagenView(target);
    ASSERT_FALSE(after.contains("error")) << after["error"].toString().toStdString();
    // Element 1 of mutagen's version array is the minor version, 3 or 4.
    EXPECT_EQ(after["version"].toArray()[1].toInt(), c.version);
    const QJsonObject bf = before["frames"].toObject(), af = after["frames"].toObject();
    // The union of both views' keys covers frames that were added, removed and kept.
    // removeDuplicates drops the keys present in both.
    QStringList keys = bf.keys() + af.keys();
    keys.removeDuplicates();
    for (const QString& k : keys) {
        const auto change = std::find_if(c.changes.begin(), c.changes.end(),
                                         [&](const auto& ch) { return k == QLatin1String(ch.first); });
        // A frame not listed in changes must equal its value before the edit. A listed one must
        // equal the parsed JSON, where "null" stands for a frame that is gone.
        const QJsonValue expected = change == c.changes.end() ? bf.value(k) : parsed(change->second);
        EXPECT_EQ(text(af.value(k)), text(expected)) << k.toStdString();
    }
    // Each change other than "null" must also exist as a key after the edit.
    for (const auto& ch : c.changes) {
        if (QByteArray(ch.second) != "null") {
            EXPECT_TRUE(af.contains(ch.first)) << ch.first;
        }
    }
}

// Each instance takes its name field as the gtest name, so names must be unique and may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, ID3v2Edit,
    ::testing::Values(
        // Titles; every version keeps its own, 2.2 becomes 2.3.
        EditCase{"TitleV23", "mp3_id3v23.mp3", "TITLE", {"New title"}, 3, {{"TIT2", R"(["New title"])"}}},
        EditCase{"TitleV24", "mp3_id3v24.mp3", "TITLE", {"Nouveau ✓"}, 4, {{"TIT2", R"(["Nouveau ✓"])"}}},
        EditCase{"TitleV22", "mp3_id3v22.mp3", "TITLE", {"New"}, 3, {{"TIT2", R"(["New"])"}}},
        EditCase{"ChaptersStay", "toc_many_children.mp3", "TITLE", {"Book"}, 4, {{"TIT2", R"(["Book"])"}}},
        EditCase{"FirstOfTwoTags", "duplicate_id3v2.mp3", "TITLE", {"One"}, 3, {{"TIT2", R"(["One"])"}}},
        // A key without a frame of its own, and 2.4-only frames in 2.3.
        EditCase{"MoodV23", "mp3_id3v23.mp3", "MOOD", {"calm"}, 3, {{"TXXX:MOOD", R"(["calm"])"}}},
        EditCase{"MoodV24", "mp3_id3v24.mp3", "MOOD", {"calm"}, 4, {{"TMOO", R"(["calm"])"}}},
        EditCase{"CustomV24",
                 "mp3_id3v24.mp3",
                 "CATALOGNUMBER",
                 {"CAT-1"},
                 4,
                 {{"TXXX:CATALOGNUMBER", R"(["CAT-1"])"}}},
        EditCase{"SetSubtitleV23",
                 "mp3_id3v23.mp3",
                 "SETSUBTITLE",
                 {"Part one"},
                 3,
                 {{"TXXX:SETSUBTITLE", R"(["Part one"])"}}},
        EditCase{"SizeV24", "mp3_id3v24.mp3", "SIZE", {"1234"}, 4, {{"TXXX:SIZE", R"(["1234"])"}}},
        EditCase{"ArtistSortV23",
                 "mp3_id3v23.mp3",
                 "ARTISTSORT",
                 {"Artist, Test"},
                 3,
                 {{"TSOP", R"(["Artist, Test"])"}}},
        EditCase{"TxxxRemoved", "mp3_id3v24.mp3", "FIXTURE", {}, 4, {{"TXXX:FIXTURE", "null"}}},
        EditCase{"TxxxOfTwoValues",
                 "rare_frames.mp3",
                 "userTextDescription1",
                 {"x"},
                 4,
                 {{"TXXX:userTextDescription1", R"(["x"])"}}},
        // Several values: null-separated in 2.4, joined in 2.3.
        EditCase{"ArtistsV24", "mp3_id3v24.mp3", "ARTIST", {"A", "B"}, 4, {{"TPE1", R"(["A", "B"])"}}},
        EditCase{"ArtistsV23",
                 "mp3_id3v23.mp3",
                 "ARTIST",
                 {"A", "B"},
                 3,
                 {{"TPE1", R"(["A/B"])"}},
                 QStringList{"A/B"}},
        EditCase{"UrlsV23",
                 "mp3_id3v23.mp3",
                 "WWWARTIST",
                 {"http://a.example/", "http://b.example/"},
                 3,
                 {{"WOAR:http://a.example/", R"(["http://a.example/"])"},
                  {"WOAR:http://b.example/", R"(["http://b.example/"])"}}},
        // Dates.
        EditCase{"DateV23", "mp3_id3v23.mp3", "YEAR", {"2021-05-06"}, 3, {{"TDRC", R"(["2021-05-06"])"}}},
        EditCase{"DateV24", "mp3_id3v24.mp3", "YEAR", {"2021-05-06"}, 4, {{"TDRC", R"(["2021-05-06"])"}}},
        EditCase{"DateTimeV23",
                 "mp3_id3v23.mp3",
                 "YEAR",
                 {"2021-05-06T10:11"},
                 3,
                 {{"TDRC", R"(["2021-05-06 10:11:00"])"}}},
        EditCase{"DateV22", "id3v22-tda.mp3", "YEAR", {"2011-12-13"}, 3, {{"TDRC", R"(["2011-12-13"])"}}},
        EditCase{"YearOnlyV22", "id3v22-tda.mp3", "YEAR", {"2011"}, 3, {{"TDRC", R"(["2011"])"}}},
        EditCase{
            "OrigDateV24", "mp3_id3v24.mp3", "ORIGYEAR", {"2001-02-03"}, 4, {{"TDOR", R"(["2001-02-03"])"}}},
        EditCase{"OrigDateV23",
                 "mp3_id3v23.mp3",
                 "ORIGYEAR",
                 {"2001-02-03"},
                 3,
                 {{"TDOR", R"(["2001"])"}},
                 QStringList{"2001"}},
        // Track numbers share their frame with the totals.
        EditCase{"TrackV24", "mp3_id3v24.mp3", "TRACK", {"5"}, 4, {{"TRCK", R"(["5/12"])"}}},
        EditCase{"TotalRemovedV23", "mp3_id3v23.mp3", "TOTALTRACKS", {}, 3, {{"TRCK", R"(["3"])"}}},
        EditCase{"DiscV22", "itunes10.mp3", "DISC", {"2"}, 3, {{"TPOS", R"(["2/2"])"}}},
        // Comments, lyrics, URLs keep language and description; the frame without a
        // description is found after described ones.
        EditCase{"CommentLanguage", "rare_frames.mp3", "COMMENT", {"new"}, 4, {{"COMM::XXX", R"(["new"])"}}},
        EditCase{"DescribedComment",
                 "mp3_id3v23.mp3",
                 "COMMENT note",
                 {"hello"},
                 3,
                 {{"COMM:note:eng", R"(["hello"])"}}},
        EditCase{
            "ItunesCommentStays", "itunes10.mp3", "COMMENT", {"Other"}, 3, {{"COMM::eng", R"(["Other"])"}}},
        EditCase{"UrlAfterDescribed",
                 "rare_frames.mp3",
                 "WWW",
                 {"http://new.example/"},
                 4,
                 {{"WXXX:", R"(["http://new.example/"])"}}},
        EditCase{"LyricsV24", "mp3_id3v24.mp3", "LYRICS", {"la la"}, 4, {{"USLT::eng", R"(["la la"])"}}},
        EditCase{
            "LyricsV22", "itunes10.mp3", "LYRICS", {"New lyrics"}, 3, {{"USLT::eng", R"(["New lyrics"])"}}},
        // iTunes frames, flags and genres.
        EditCase{"SortV22", "itunes10.mp3", "ALBUMSORT", {"Sorted"}, 3, {{"TSOA", R"(["Sorted"])"}}},
        EditCase{"CompilationZero", "itunes10.mp3", "COMPILATION", {"0"}, 3, {{"TCMP", R"(["0"])"}}},
        EditCase{"AlbumArtistRemoved", "itunes10.mp3", "ALBUMARTIST", {}, 3, {{"TPE2", "null"}}},
        EditCase{"GenreV23", "mp3_id3v23.mp3", "GENRE", {"Jazz"}, 3, {{"TCON", R"(["Jazz"])"}}},
        EditCase{
            "GenresV24", "mp3_id3v24.mp3", "GENRE", {"Jazz", "Funk"}, 4, {{"TCON", R"(["Jazz", "Funk"])"}}},
        EditCase{"RatingV23",
                 "mp3_id3v23.mp3",
                 "RATING",
                 {"128"},
                 3,
                 {{"POPM:Windows Media Player 9 Series", R"(["Windows Media Player 9 Series", 128])"}}},
        // Role/person pairs.
        EditCase{"PeopleV24",
                 "mp3_id3v24.mp3",
                 "INVOLVEDPEOPLE",
                 {"mix: Bob", "eq: Al"},
                 4,
                 {{"TIPL", R"(["mix: Bob", "eq: Al"])"}}},
        EditCase{
            "PeopleV23", "mp3_id3v23.mp3", "INVOLVEDPEOPLE", {"mix: Bob"}, 3, {{"TIPL", R"(["mix: Bob"])"}}},
        EditCase{"CreditsV24",
                 "mp3_id3v24.mp3",
                 "MUSICIANCREDITS",
                 {"guitar: Bob"},
                 4,
                 {{"TMCL", R"(["guitar: Bob"])"}}},
        EditCase{"CreditsV23",
                 "mp3_id3v23.mp3",
                 "MUSICIANCREDITS",
                 {"guitar: Bob"},
                 3,
                 {{"TXXX:MUSICIANCREDITS", R"(["guitar: Bob"])"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Adding a key and removing it again gives back the very tag the file had.
TEST(ID3v2Edit, AddThenRemoveRestoresTheTag) {
    // Every file is tried with every key. The single value "2020-01-02" is a valid date, so YEAR
    // accepts it too.
    for (const char* file : {"mp3_id3v23.mp3", "mp3_id3v24.mp3", "rare_frames.mp3"}) {
        for (const char* key : {"MOOD", "CATALOGNUMBER", "YEAR", "COMMENT note"}) {
            SCOPED_TRACE(std::string(file) + " " + key);
            testutil::ScratchDir dir;
            const QString source = sourceOf(file);
            TId3v2Tag t;
            ASSERT_TRUE(t.ReadFromFile(source));
            const QStringList old = values(t, key);
            QString why;
            ASSERT_TRUE(t.SetValues(key, {"2020-01-02"}, &why)) << why.toStdString();
            ASSERT_TRUE(renderInto(t, source, dir.path("added.mp3")));
            TId3v2Tag a;
            ASSERT_TRUE(a.ReadFromFile(dir.path("added.mp3")));
            EXPECT_EQ(values(a, key), QStringList{"2020-01-02"});
            // Setting the old values back; an empty list removes the key again.
            ASSERT_TRUE(a.SetValues(key, old, &why)) << why.toStdString();
            ASSERT_TRUE(renderInto(a, dir.path("added.mp3"), dir.path("removed.mp3")));
            // When the key was absent, the result must equal the source byte for byte; otherwise
            // mutagen's frames must match the source's.
            if (old.isEmpty()) {
                EXPECT_EQ(testutil::readFile(dir.path("removed.mp3")), testutil::readFile(source));
            } else if (testutil::haveMutagen()) {
                EXPECT_EQ(mutagenView(dir.path("removed.mp3"))["frames"], mutagenView(source)["frames"]);
            }
        }
    }
}

// Version 2.3 keeps the date in three frames; reading puts them together again, and no TYER
// ever holds more than a year.
TEST(ID3v2Edit, DatesInVersion23) {
    NEED_ORACLE(testutil::haveMutagen());
    testutil::ScratchDir dir;
    const QString source = testutil::fixturePath("mp3_id3v23.mp3");
    // For "2021-05-06", TYER holds 2021 and TDAT holds 0605, day then month. A time adds TIME
    // 1011, with seconds dropped. Year-and-month keeps the year only, so both of those read back
    // shortened.
    const struct {
        const char* value;
        const char* tyer;
        const char* tdat; // "" when absent
        const char* time;
        const char* readBack;
    } rows[] = {
        {"2021-05-06", "2021", "0605", "", "2021-05-06"},
        {"2021-05-06T10:11", "2021", "0605", "1011", "2021-05-06T10:11"},
        {"2021-05-06T10:11:12", "2021", "0605", "1011", "2021-05-06T10:11"},
        {"1999", "1999", "", "", "1999"},
        {"1999-07", "1999", "", "", "1999"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        TId3v2Tag t;
        ASSERT_TRUE(t.ReadFromFile(source));
        // First a full date, then the row's: parts the new value lacks go.
        QString why;
        // A full date is set first so that TDAT and TIME exist; each row then shows that parts its
        // own value lacks are removed.
        ASSERT_TRUE(t.SetValues("YEAR", {"2000-01-02T03:04"}, &why));
        ASSERT_TRUE(t.SetValues("YEAR", {row.value}, &why)) << why.toStdString();
        const QString path = dir.path("dated.mp3");
        ASSERT_TRUE(renderInto(t, source, path));
        // This view must not show TDRC, so the checks see the three 2.3 frames themselves.
        const QJsonObject raw = mutagenView(path, true);
        EXPECT_EQ(mutagenTexts(raw, "TYER"), QStringList{row.tyer});
        EXPECT_EQ(mutagenTexts(raw, "TDAT").join(""), row.tdat);
        EXPECT_EQ(mutagenTexts(raw, "TIME").join(""), row.time);
        EXPECT_FALSE(raw["frames"].toObject().contains("TDRC"));
        TId3v2Tag r;
        ASSERT_TRUE(r.ReadFromFile(path));
        EXPECT_EQ(values(r, "YEAR"), QStringList{row.readBack});
    }
    // What TYER cannot hold is refused, and the tag stays as it was.
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(source));
    QString why;
    // Free text, a two-digit year and slashes are each refused for both date keys.
    for (const char* bad : {"spring 2021", "21", "2021/05/06"}) {
        EXPECT_FALSE(t.SetValues("YEAR", {bad}, &why)) << bad;
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(t.SetValues("ORIGYEAR", {bad}, &why)) << bad;
    }
    // More than one value is refused as well.
    EXPECT_FALSE(t.SetValues("YEAR", {"2020", "2021"}, &why)) << "one date";
    // Rendered at its old size, the tag equals the source's first t.Size() bytes, so the refused
    // calls left it untouched.
    EXPECT_EQ(t.Render(t.Size(), &why), testutil::readFile(source).left(t.Size()));
    // Version 2.4 takes the date as it comes.
    ASSERT_TRUE(t.ReadFromFile(testutil::fixturePath("mp3_id3v24.mp3")));
    EXPECT_TRUE(t.SetValues("YEAR", {"2021-05-06T10:11:12"}, &why));
    EXPECT_EQ(values(t, "YEAR"), QStringList{"2021-05-06T10:11:12"});
}

// Genres as the versions write them read as names; a written genre is text.
TEST(ID3v2Edit, Genres) {
    // Some rows are not plain numbers. In 2.3, "(17)Rock and Roll" shows its text, "((" escapes a
    // literal parenthesis, and a bare "13" stays text. In 2.4, "(999)" stays text too.
    const struct {
        int version;
        QByteArray stored; // TCON text, null-separated values
        QStringList shown;
    } rows[] = {
        {3, "(17)", {"Rock"}},
        {3, "(17)Rock and Roll", {"Rock and Roll"}},
        {3, "(17)(6)", {"Rock", "Grunge"}},
        {3, "((Weird)", {"(Weird)"}},
        {3, "(RX)", {"Remix"}},
        {3, "13", {"13"}}, // bare numbers are genres in 2.4 only
        {4, QByteArray("17\0Jazz", 7), {"Rock", "Jazz"}},
        {4, "CR", {"Cover"}},
        {4, "(999)", {"(999)"}},
        {4, "Synthpop", {"Synthpop"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored.constData());
        TId3v2Tag t;
        // Builds one TCON frame in the row version's layout, then a tag holding only that frame.
        const QByteArray frame = row.version == 4 ? frame24("TCON", latin1Text(row.stored))
                                                  : frame23("TCON", latin1Text(row.stored));
        readBytes(t, tag(row.version, 0, frame));
        EXPECT_EQ(values(t, "GENRE"), row.shown);
        // Giving the key what it shows changes nothing; a new genre is written as its name.
        QString why;
        ASSERT_TRUE(t.SetValues("GENRE", row.shown, &why));
        // mid(10, …) skips the 10-byte tag header. Setting the values shown must reproduce the
        // stored frame byte for byte.
        EXPECT_EQ(t.Render(0, &why).mid(10, frame.size()), frame);
        ASSERT_TRUE(t.SetValues("GENRE", {"Blues"}, &why));
        // The 16 bytes are a 10-byte frame header plus the text: one encoding byte and the five
        // letters of Blues.
        EXPECT_EQ(t.Render(0, &why).mid(10, 16), (row.version == 4 ? frame24("TCON", latin1Text("Blues"))
                                                                   : frame23("TCON", latin1Text("Blues"))));
    }
}
