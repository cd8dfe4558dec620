/*
 * Unit tests for the small model helpers: image MIME types and extensions, the genre table,
 * duration and size formatting, natural and locale-aware name comparison, code page names and
 * conversions, and text editing (character and text replacement, word extraction, title and
 * sentence case). Most tests are tables of inputs and expected results checked in a loop, and each
 * failure message names its input. Tests that change the default QLocale or the process-wide ANSI
 * code page save it first and set it back at the end, so later tests start from the same settings.
 */
#include "model/CodePages.h"
#include "model/DisplayFormat.h"
#include "model/Genres.h"
#include "model/ImageMime.h"
#include "model/NameCompare.h"
#include "model/TextEdit.h"

#include "common/TestUtil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

#include <stdexcept>
#include <unistd.h>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// MimeOfFile matches the extension without regard to case (".JPEG", ".Png") and gives an empty
// string for an extension it does not map, such as webp.
TEST(MimeTest, MimeOfFileAndExtOfMime) {
    EXPECT_EQ(MimeOfFile("cover.JPEG"), "image/jpeg");
    EXPECT_EQ(MimeOfFile("cover.jpg"), "image/jpeg");
    EXPECT_EQ(MimeOfFile("c.Png"), "image/png");
    EXPECT_EQ(MimeOfFile("c.gif"), "image/gif");
    EXPECT_EQ(MimeOfFile("c.bmp"), "image/bmp");
    EXPECT_EQ(MimeOfFile("c.webp"), "");
    EXPECT_EQ(ExtOfMime("image/jpeg"), ".jpg");
    EXPECT_EQ(ExtOfMime("image/pjpeg"), ".jpg");
    EXPECT_EQ(ExtOfMime("image/png"), ".png");
    EXPECT_EQ(ExtOfMime("IMAGE/PNG"), ".jpg"); // exact comparison, default .jpg
    EXPECT_EQ(ExtOfMime("image/gif"), ".gif");
    EXPECT_EQ(ExtOfMime("image/bmp"), ".bmp");
    EXPECT_EQ(ExtOfMime(""), ".jpg");
}

TEST(GenreTest, ListAndNames) {
    // ASSERT rather than EXPECT: with a table of another size the index checks below would say
    // nothing useful.
    ASSERT_EQ(GenreList().size(), 148);
    EXPECT_EQ(GenreName(0), "Blues");
    EXPECT_EQ(GenreName(12), "Other");
    EXPECT_EQ(GenreName(17), "Rock");
    EXPECT_EQ(GenreName(40), "Alt. Rock");
    EXPECT_EQ(GenreName(123), "A cappella");
    EXPECT_EQ(GenreName(147), "Synthpop");
    // Any index outside 0..147, negative ones included, gives an empty name rather than failing.
    EXPECT_EQ(GenreName(148), "");
    EXPECT_EQ(GenreName(-1), "");
    EXPECT_EQ(GenreName(255), "");
}

TEST(FormatTest, Duration) {
    const struct {
        qint32 ms;
        const char* text;
    } cases[] = {
        {0, "00:00"},           {59999, "00:59"},   {60000, "01:00"},     {3723000, "62:03"},
        {6000000, "100:00"},    {5999999, "99:59"}, {216000000, "00:00"}, // minutes wrap after 60 hours
        {215999999, "3599:59"},
    };
    // Minutes are never split into hours: 3723000 ms is 3723 s, that is 62 min 3 s, so "62:03".
    // 216000000 ms is exactly 3600 minutes, where the wrap noted above gives "00:00".
    for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.ms), U(c.text)) << c.ms;
}

TEST(FormatTest, SizeInCLocale) {
    // A default-constructed QLocale is a copy of the current default, which is restored at the
    // end. The checks are EXPECTs, so a failing one does not skip that restore.
    const QLocale saved;
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(FormatSize(0), "0 B");
    EXPECT_EQ(FormatSize(1023), "1023 B");
    EXPECT_EQ(FormatSize(1024), "1 KB");
    EXPECT_EQ(FormatSize(1048575), "1024 KB"); // rounds up but stays in KB, no grouping
    // Precision depends on the unit: 1572864 is 1.5 × 1048576 and shows two decimals in MB, while
    // 1610612736 is 1.5 × 1073741824 and shows one in GB.
    EXPECT_EQ(FormatSize(1572864), "1.50 MB");
    EXPECT_EQ(FormatSize(1610612736), "1.5 GB");
    // A negative size is not rejected; it stays in bytes.
    EXPECT_EQ(FormatSize(-1), "-1 B");
    QLocale::setDefault(saved);
}

TEST(FormatTest, SizeUsesLocaleDecimalSeparator) {
    const QLocale saved;
    // The German locale uses a comma as decimal separator, so only the separator of the MB result
    // changes.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatSize(1572864), "1,50 MB");
    // 1048575 keeps "1024 KB" here as well, with no thousands separator from the locale.
    EXPECT_EQ(FormatSize(1048575), "1024 KB");
    QLocale::setDefault(saved);
}

TEST(CompareNamesTest, Natural) {
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"track2", "track10", -1},
        {"Track2", "track2", 0},
        {"a", "B", -1},
        {"x9.mp3", "x10.mp3", -1},
        {"10", "9a", 1},
        {"abc", "abd", -1},
        {"ab1", "abc1", -1},
        {"", "a", -1},
        {"file", "file1", -1},
        {"2 - b", "10 - a", -1},
        {"01", "1", 1},
        {"a100b", "a0100b", -1},
        {"99999999999999999999a", "100000000000000000000a", -1},
    };
    // Each pair is compared in both directions, so an implementation that is not antisymmetric
    // fails. In the table, "01" ranks after "1" although both have the same value, and the
    // 20-digit numbers exceed the 64-bit range (2^64 is about 1.8 × 10^19), so the expected order
    // does not depend on parsing digits into an integer.
    for (const auto& c : cases) {
        const int r = CompareNames(U(c.a), U(c.b), true);
        const int back = CompareNames(U(c.b), U(c.a), true);
        // CompareNames may return any magnitude; (r > 0) - (r < 0) reduces it to -1, 0 or 1 before
        // comparing with the expected sign.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(CompareNamesTest, LocaleAwareCaseInsensitive) {
    // With false the comparison is not natural: "track2" ranks after "track10" because '2' comes
    // after '1'.
    EXPECT_GT(CompareNames("track2", "track10", false), 0);
    EXPECT_EQ(CompareNames("apple", "APPLE", false), 0);
    EXPECT_LT(CompareNames("a", "B", false), 0); // an ordinal comparison would put B first
    // Code unit 0xE9 is above 'z', so only a locale-aware comparison puts "école" first.
    EXPECT_LT(CompareNames(U("\u00e9cole"), "zoo", false), 0);
}

TEST(CodePageTest, NamesAndFallback) {
    EXPECT_EQ(CodePageName(1251), "windows-1251");
    EXPECT_EQ(CodePageName(932), "Shift_JIS");
    EXPECT_EQ(CodePageName(866), "IBM866");
    EXPECT_EQ(CodePageName(65001), "UTF-8");
    // Unknown numbers use the ANSI code page rather than failing.
    EXPECT_EQ(CodePageName(12345), CodePageName(AnsiCodePage()));
    // Negative numbers take the same ANSI fallback as unknown positive ones.
    EXPECT_EQ(CodePageName(-7), CodePageName(AnsiCodePage()));
    // Decoding with an unknown number also falls back; the expectation relies on the ANSI code
    // page being the 1252 default that the AnsiSetting test asserts.
    EXPECT_EQ(DecodeCodePage("caf\xe9", 99999), U("caf\u00e9"));
}

// Each case is encoded and decoded, so both directions must agree byte for byte. Some byte
// literals are split into adjacent strings because a hex escape would otherwise absorb a following
// hex digit such as 'A' or 'd'.
TEST(CodePageTest, RoundTrips) {
    const struct {
        int cp;
        const char* text;
        QByteArray bytes;
    } cases[] = {
        {1252, "caf\u00e9 \u20ac", QByteArray("caf\xe9 \x80")},
        {1251, "\u041f\u0440\u0438\u0432\u0435\u0442", QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2")},
        {866, "\u041f\u0440\u0438\u0432\u0435\u0442", QByteArray("\x8f\xe0\xa8\xa2\xa5\xe2")},
        {932, "\u65e5\u672c\u8a9eA",
         QByteArray("\x93\xfa\x96\x7b\x8c\xea"
                    "A")},
        {1250, "\u0141\u00f3d\u017a",
         QByteArray("\xa3\xf3"
                    "d\x9f")},
        {20866, "\u0416", QByteArray("\xf6")},
        {65001, "\u00e9\U0001F600", QByteArray("\xc3\xa9\xf0\x9f\x98\x80")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeCodePage(U(c.text), c.cp), c.bytes) << c.cp;
        EXPECT_EQ(DecodeCodePage(c.bytes, c.cp), U(c.text)) << c.cp;
    }
}

TEST(CodePageTest, MissingCharactersBecomeQuestionMarks) {
    const struct {
        int cp;
        const char* text;
        QByteArray bytes;
    } cases[] = {
        {1252, "a\u0416\u20ac", QByteArray("a?\x80")},
        {1251, "\u65e5x", QByteArray("?x")},
        {932, "\u00e9", QByteArray("?")},
        {866, "\u20ac\u0416", QByteArray("?\x86")},
        {1252, "\U0001F600", QByteArray("?")}, // a surrogate pair is one character
    };
    // Each character the target code page lacks becomes a single '?', and the characters around it
    // are still encoded.
    for (const auto& c : cases) EXPECT_EQ(EncodeCodePage(U(c.text), c.cp), c.bytes) << c.cp << " " << c.text;
    // A lone surrogate cannot be encoded anywhere.
    EXPECT_EQ(EncodeCodePage(QString(QChar(0xD800)) + "b", 1252), QByteArray("?b"));
    // Even UTF-8 cannot encode a lone low surrogate.
    EXPECT_EQ(EncodeCodePage(QString(QChar(0xDC00)), 65001), QByteArray("?"));
}

// The ANSI code page is process-wide state, so the test saves it and sets it back at the end.
TEST(CodePageTest, AnsiSetting) {
    const int saved = AnsiCodePage();
    EXPECT_EQ(saved, 1252);
    SetAnsiCodePage(1251);
    EXPECT_EQ(DecodeAnsi("\xcf"), U("\u041f"));
    EXPECT_EQ(EncodeAnsi(U("\u041f")), QByteArray("\xcf"));
    // A number that is not a known code page resets the setting to 1252 instead of keeping 1251.
    SetAnsiCodePage(424242); // not a code page we know: back to the default
    EXPECT_EQ(AnsiCodePage(), 1252);
    SetAnsiCodePage(saved);
}

TEST(ReplaceCharsTest, PairsApplyInOrder) {
    QString t = "a";
    // Pairs apply one after another over the whole text, so a later pair sees the results of
    // earlier ones: 'a' becomes 'b', and then that 'b' becomes 'c'.
    W_ReplaceChars(t, "ab", "bc");
    EXPECT_EQ(t, "c");
    t = "abcabc";
    W_ReplaceChars(t, "ac", "xy");
    EXPECT_EQ(t, "xbyxby");
    t = "abc";
    // Search and replacement strings of different lengths throw std::runtime_error, and so does an
    // empty replacement paired with one search character.
    EXPECT_THROW(W_ReplaceChars(t, "ab", "x"), std::runtime_error);
    try {
        W_ReplaceChars(t, "a", "");
        FAIL();
    } catch (const std::runtime_error& e) {
        // The exception text itself is part of what is checked.
        EXPECT_STREQ(e.what(), "W_ReplaceChars error!");
    }
}

TEST(ReplaceTextTest, Table) {
    const struct {
        const char* text;
        const char* search;
        const char* repl;
        bool whole;
        bool cs;
        const char* result;
    } cases[] = {
        {"cat catalog", "cat", "dog", true, true, "dog catalog"},
        {"cat catalog", "cat", "dog", false, true, "dog dogalog"},
        {"cat catalog", "CAT", "dog", false, false, "dog dogalog"},
        {"cat catalog", "CAT", "dog", false, true, "cat catalog"},
        {"Cat CATALOG", "cat", "dog", true, false, "dog CATALOG"},
        {"catcat", "cat", "x", true, true, "catcat"},
        {"a-cat.", "cat", "dog", true, true, "a-dog."},
        {"cat+cat", "cat", "dog", true, true, "dog+dog"},
        {"aaa", "a", "aa", false, true, "aaaaaa"},
        {"abc", "", "x", false, true, "abc"},
        {"", "a", "x", false, true, ""},
        {"abc", "c", "", false, true, "ab"},
        {"stra\u00dfe X", "x", "y", false, false, "stra\u00dfe y"},
        {"\u00e9t\u00e9", "\u00c9T\u00c9", "summer", true, false, "summer"},
    };
    // In the table, a whole-word match needs a non-letter boundary on each side ("catcat" is
    // untouched, "a-cat." matches). Replacement text is not searched again ("aaa" becomes six
    // a's), an empty search leaves the text as it is, and a case-insensitive search does not let
    // "ß" shift where "X" is found.
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceText(U(c.text), U(c.search), U(c.repl), c.whole, c.cs), U(c.result))
            << c.text << " / " << c.search;
}

TEST(CountCharTest, CountsEveryPosition) {
    // CountChar counts every occurrence, a trailing one included.
    EXPECT_EQ(CountChar("a/b/c/", '/'), 3);
    EXPECT_EQ(CountChar("", '/'), 0);
    EXPECT_EQ(CountChar("x", 'x'), 1);
}

TEST(ExtractWordTest, Table) {
    const struct {
        int n;
        const char* text;
        const char* delims;
        const char* word;
    } cases[] = {
        {1, "(17)Rock", "(0123456789)", "Rock"},
        {2, "3/12", "/", "12"},
        {1, "/12", "/", "12"},
        {1, "3/12", "/", "3"},
        {3, "3/12", "/", ""},
        {2, "a,,b,", ",", "b"},
        {0, "a", ",", ""},
        {1, "", ",", ""},
        {1, ",,,", ",", ""},
    };
    // Words are numbered from 1, and every character of delims separates. Runs of separators and
    // leading separators produce no empty words: in "a,,b," word 2 is "b", and in "/12" word 1 is
    // "12". An n of 0, or past the last word, gives "". With digits and parentheses as separators,
    // word 1 of "(17)Rock" is "Rock".
    for (const auto& c : cases)
        EXPECT_EQ(ExtractWord(c.n, U(c.text), U(c.delims)), U(c.word)) << c.n << " " << c.text;
}

TEST(CaseTest, TitleAndSentenceCase) {
    const struct {
        const char* in;
        const char* out;
    } title[] = {
        {"hello world-wide", "Hello World-Wide"},
        {"THE (live) VERSION", "The (Live) Version"},
        {"o'neil_x", "O'neil_X"},
        {"a--b", "A--B"},
        {"", ""},
        {"\u00e9cole \u00e9t\u00e9", "\u00c9cole \u00c9t\u00e9"},
        {"a\u00a6b", "A\u00a6B"},
    };
    // TitleCase lowers every letter and then raises the first letter after a space, hyphen,
    // parenthesis, underscore or '¦'. An apostrophe does not start a new word, so "o'neil_x" gives
    // "O'neil_X".
    for (const auto& c : title) {
        QString t = U(c.in);
        TitleCase(t);
        EXPECT_EQ(t, U(c.out)) << c.in;
    }
    QString s = "hELLO World. bye";
    SentenceCase(s);
    // Only the first letter of the whole text is raised and every other letter is lowered, so
    // "bye" after the full stop stays lower case and "World" loses its capital.
    EXPECT_EQ(s, "Hello world. bye");
    QString empty;
    SentenceCase(empty);
    EXPECT_EQ(empty, "");
}

} // namespace
