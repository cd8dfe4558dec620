/*
 * Checks the path and text helpers that templates use: turning a name into one file-name
 * component, picking a folder name a given number of levels above a file, writing a path relative
 * to a base, counting substrings, and formatting a day count as an English date. Most tests are
 * tables of inputs and expected outputs, with the input printed on failure. The date tests also
 * change the process-wide default locale and call the formatter from four threads at once.
 */
#include "model/MetaData.h"
#include "templates/PathNames.h"
#include "templates/TextForms.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// CleanFileNameAll drops trailing dots and spaces, while CleanFileName(name, true) keeps them;
// this is the only difference the table shows. Example: "../.." becomes "..,.." once the slash
// turns into a comma, loses its leading dots to give ",..", and then loses its trailing dots too.
// Any name that ends up empty, or made only of dots and spaces, becomes "_".
TEST(CleanFileName, MakesOneSafeComponent) {
    const struct {
        QString name;
        const char* all;     // CleanFileNameAll
        const char* keeping; // keepTrailing
    } cases[] = {
        {"What? Why: Now.", "What! Why- Now", "What! Why- Now."},
        {"Up/Down", "Up,Down", "Up,Down"},
        {"AC\\DC", "AC-DC", "AC-DC"},
        {"<a>|*b", "-a---b", "-a---b"},
        {"say \"hi\"", "say 'hi'", "say 'hi'"},
        {"..hidden", "hidden", "hidden"},
        {"  spaced . ", "spaced", "spaced . "},
        {U("Björk – Jóga ✓"), "Björk – Jóga ✓", "Björk – Jóga ✓"},
        // Nothing that climbs, stays in place or is empty.
        {"..", "_", "_"},
        {".", "_", "_"},
        {"", "_", "_"},
        {"...", "_", "_"},
        {" . . ", "_", "_"},
        {"../..", ",", ",.."},
        // Control characters, NUL included, become spaces.
        {QString("a") + QChar(0) + "b", "a b", "a b"},
        {"line\nbreak\t", "line break", "line break "},
        {QString(QChar(0)), "_", "_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CleanFileNameAll(c.name), U(c.all)) << c.name.toStdString();
        EXPECT_EQ(CleanFileName(c.name, true), U(c.keeping)) << c.name.toStdString();
    }
}

// Level 1 is the folder that holds the file, and each higher level steps one folder up. Level 0,
// or a level above the top folder, gives "". Empty segments from "//" are skipped. A trailing
// slash makes the last name a folder, so "/music/Album/" at level 1 gives "Album". A drive such as
// "C:" counts as a folder name.
TEST(FolderLevelName, CountsFoldersAboveTheFile) {
    const struct {
        const char* path;
        int level;
        const char* name;
    } cases[] = {
        {"/music/Artist/Album/01.mp3", 1, "Album"},
        {"/music/Artist/Album/01.mp3", 2, "Artist"},
        {"/music/Artist/Album/01.mp3", 3, "music"},
        {"/music/Artist/Album/01.mp3", 4, ""},
        {"/music/Artist/Album/01.mp3", 0, ""},
        {"/01.mp3", 1, ""},
        {"/01.mp3", 2, ""},
        {"/a//b/01.mp3", 1, "b"},
        {"/a//b/01.mp3", 2, "a"},
        {"/music/Album/", 1, "Album"},
        {"Album/01.mp3", 1, "Album"},
        {"Album/01.mp3", 2, ""},
        {"01.mp3", 1, ""},
        {"", 1, ""},
        // Paths in backslash form split at '\'; in '/' form a '\' belongs to a name.
        {"C:\\Music\\Artist\\Album\\01.mp3", 1, "Album"},
        {"C:\\Music\\Artist\\Album\\01.mp3", 3, "Music"},
        {"C:\\01.mp3", 1, "C:"},
        {"C:\\01.mp3", 2, ""},
        {"/music/AC\\DC/01.mp3", 1, "AC\\DC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderLevelName(U(c.path), c.level), U(c.name)) << c.path << " " << c.level;
}

// A path in backslash form gets a result in the same form, for example "..\\a\\x.mp3". A trailing
// slash on the target survives into the result. When the two paths have nothing in common, the
// target comes back unchanged. An empty target gives an empty result.
TEST(RelativePath, StepsUpThenDown) {
    const struct {
        const char* target;
        const char* base;
        const char* relative;
    } cases[] = {
        {"/music/a/b/x.mp3", "/music/a", "b/x.mp3"},
        {"/music/a/b/x.mp3", "/music/a/", "b/x.mp3"},
        {"/music/a/b/x.mp3", "/music/a/b", "x.mp3"},
        {"/music/a/b/x.mp3", "/music/c/d", "../../a/b/x.mp3"},
        {"/music/a/b/", "/music/a/b/", ""},
        {"/music/a/b/", "/music/a", "b/"},
        {"/music/", "/music/a/b", "../../"},
        {"/x.mp3", "/", "x.mp3"},
        {"/music//a/x.mp3", "/music/a/", "x.mp3"},
        // Names compare exactly.
        {"/Music/x.mp3", "/music", "../Music/x.mp3"},
        // No common start: the target stays.
        {"/music/x.mp3", "relative/folder", "/music/x.mp3"},
        {"D:\\Music\\x.mp3", "C:\\Music", "D:\\Music\\x.mp3"},
        {"C:\\Music\\a\\x.mp3", "C:\\Music\\b", "..\\a\\x.mp3"},
        {"/music/x.mp3", "", "/music/x.mp3"},
        {"", "/music", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RelativePath(U(c.target), U(c.base)), U(c.relative)) << c.target << " from " << c.base;
}

// The needle comes first and the text second. Matches do not overlap, because the scan resumes
// after each match: "aa" in "aaa" counts once. Matching is case-sensitive, and an empty needle
// counts 0.
TEST(CountOccurrences, NonOverlapping) {
    EXPECT_EQ(CountOccurrences("aa", "aaaa"), 2);
    EXPECT_EQ(CountOccurrences("aa", "aaa"), 1);
    EXPECT_EQ(CountOccurrences("%", "%a% %b%"), 4);
    EXPECT_EQ(CountOccurrences("A", "aaa"), 0);
    EXPECT_EQ(CountOccurrences("", "abc"), 0);
    EXPECT_EQ(CountOccurrences("x", ""), 0);
}

TEST(FormatRfcDate, EnglishWhateverTheLocale) {
    const QLocale saved;
    // Sets a German default locale to show that day and month names stay English regardless of the
    // locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const struct {
        double days;
        const char* text;
    } cases[] = {
        {DateTimeToDays(QDateTime(QDate(2012, 6, 5), QTime(14, 3, 9))), "Tue, 5 Jun 2012 14:03:09"},
        {DateTimeToDays(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))), "Fri, 31 Dec 1999 23:59:59"},
        {DateTimeToDays(QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0))), "Thu, 29 Feb 2024 00:00:00"},
        {0, "Sat, 30 Dec 1899 00:00:00"},
        {DateTimeToDays(QDateTime(QDate(1899, 12, 29), QTime(12, 0, 0))), "Fri, 29 Dec 1899 12:00:00"},
        {DateTimeToDays(QDateTime(QDate(999, 1, 1), QTime(1, 2, 3))), "Tue, 1 Jan 0999 01:02:03"},
        {std::nan(""), ""},
        {1e300, ""},
    };
    // NaN and 1e300 give an empty string instead of a date. A year below 1000 is padded to four
    // digits. Day 0 and fractional days before it still format.
    for (const auto& c : cases) EXPECT_EQ(FormatRfcDate(c.days), U(c.text)) << c.days;
    QLocale::setDefault(saved);
}

// Each of the four threads formats 2000 day values twice and compares the two results. A thread
// writes only its own slot of wrong, so the counters need no locking, and they are read only after
// every thread has joined.
TEST(FormatRfcDate, ManyThreadsAtOnce) {
    const double days = DateTimeToDays(QDateTime(QDate(2012, 6, 5), QTime(14, 3, 9)));
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 2000; ++i)
                if (FormatRfcDate(days + i) != FormatRfcDate(days + i)) ++wrong[size_t(k)];
            if (FormatRfcDate(days) != "Tue, 5 Jun 2012 14:03:09") ++wrong[size_t(k)];
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

} // namespace
