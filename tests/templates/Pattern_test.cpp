/*
 * Checks the pattern matcher, which reads field values out of a text by cutting it at the literal
 * text between %name% placeholders and adding the values to a TMetaData record. The tables cover
 * separators, <...> text-flow sections, repeated placeholders, malformed marks and empty input.
 * Further tests cover the cap on how many values are taken, counting placeholders in part of a
 * pattern, a round trip through TTemplate expansion, and long random patterns.
 */
#include "templates/Pattern.h"
#include "templates/Template.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// "key=value|key=value" in the record's order.
QString FieldsText(const TMetaData& r) {
    QStringList parts;
    // Fields are joined in the record's order, so the expected strings also fix the order and
    // spelling of the field names.
    for (const TTagField& f : r.Fields) parts << f.id + QLatin1Char('=') + f.value;
    return parts.join(QLatin1Char('|'));
}

// The text is cut at the first occurrence of each separator, so in "A - B - C" the title takes the
// rest, "B - C". If a separator is missing, the whole text goes to the last placeholder ("ABC"
// gives only title). With no separator between two placeholders ("%track%%title%"), the first one
// gets nothing. Values are trimmed of spaces and control characters. If the pattern's trailing
// literal " [live]" is missing from the text, the title is dropped. Joining with join true puts a
// space between the values; with join false they are run together.
TEST(MatchPattern, CutsAtTheLiteralSeparators) {
    const struct {
        const char* source;
        const char* pattern;
        bool join;
        const char* fields;
    } cases[] = {
        {"Artist - Title", "%artist% - %title%", false, "artist=Artist|title=Title"},
        {"A - B - C", "%artist% - %title%", false, "artist=A|title=B - C"},
        {"ABC", "%artist% - %title%", false, "title=ABC"},
        {"A_B", "%artist% - %title%", false, "title=A_B"},
        {"  A  -  B  ", "%artist% - %title%", false, "artist=A|title=B"},
        {"\x01"
         "A - B\t",
         "%artist% - %title%", false, "artist=A|title=B"},
        {"0102Title", "%track%%title%", false, "title=0102Title"},
        {"A - B", "%artist% - %title% [live]", false, "artist=A"},
        {"A - B [live]", "%artist% - %title% [live]", false, "artist=A|title=B"},
        {"01. Title (1999)", "%track%. %title% (%year%)", false, "track=01|title=Title|year=1999"},
        {"Track 05 Intro", "Track %track% %title%", false, "track=05|title=Intro"},
        // Text-flow sections add their text around the value.
        {"Band - 2 - Song", "%artist% - <Disc %disc%> - %title%", false,
         "artist=Band|disc=Disc 2|title=Song"},
        {"Song - 3", "%title% - <%track% of 12>", false, "title=Song|track=3 of 12"},
        // A section whose placeholder found nothing adds nothing.
        {"Band - - Song", "%artist% - <Disc %disc%> - %title%", false, "artist=Band|title=- Song"},
        // A repeated placeholder: its values joined.
        {"A (B)", "%artist% (%artist%)", true, "artist=A B"},
        {"A (B)", "%artist% (%artist%)", false, "artist=AB"},
        // The pattern's spelling names a new field.
        {"X - Y", "%Artist% - %TITLE%", false, "Artist=X|TITLE=Y"},
        // Unpaired marks are text.
        {"A <B", "%artist% <%title%", false, "artist=A|title=B"},
        {"A>B", "%artist%>%title%", false, "artist=A|title=B"},
        // "% - %" is the first placeholder here, as in templates.
        {"100% - B", "100% - %title%", false, ""},
        {"", "%artist% - %title%", false, ""},
        {"Text", "", false, ""},
        {"Text", "no placeholder", false, ""},
        {"A - B", "%% - %%%", false, ""},
    };
    for (const auto& c : cases) {
        TMetaData r;
        MatchPattern(U(c.source), U(c.pattern), r, c.join);
        EXPECT_EQ(FieldsText(r), U(c.fields)) << c.source << " / " << c.pattern;
    }
}

TEST(MatchPattern, AddsToFieldsTheRecordHas) {
    // Placeholder names match existing field names in any letter case, so %artist% and %Artist%
    // both add to ARTIST rather than making new fields. A new value is added to the existing one:
    // join true gives "X A", and join false then appends "C" directly to give "X AC". Fields the
    // pattern does not name, such as ALBUM, are kept. New fields go at the end.
    TMetaData r;
    r.SetField("ARTIST", "X");
    r.SetField("ALBUM", "Kept");
    MatchPattern("A - B", "%artist% - %title%", r, true);
    EXPECT_EQ(FieldsText(r), "ARTIST=X A|ALBUM=Kept|title=B");
    MatchPattern("C - D", "%Artist% - %title%", r, false);
    EXPECT_EQ(FieldsText(r), "ARTIST=X AC|ALBUM=Kept|title=BD");
}

// The pattern has 33 placeholders separated by '-', and the text has 33 matching values. Match
// returns only the first 31, f1 to f31. MatchInto stops at the same count, so f32 never becomes a
// field.
TEST(MatchPattern, TakesAtMost31Values) {
    QStringList names;
    QStringList values;
    for (int i = 1; i <= 33; ++i) {
        names << QStringLiteral("%f%1%").arg(i);
        values << QStringLiteral("v%1").arg(i);
    }
    const TPattern pattern(names.join('-'));
    const QList<TMatchedValue> found = pattern.Match(values.join('-'));
    ASSERT_EQ(found.size(), 31);
    EXPECT_EQ(found.front().Name, "f1");
    EXPECT_EQ(found.back().Name, "f31");
    EXPECT_EQ(found.back().Value, "v31");
    TMetaData r;
    pattern.MatchInto(values.join('-'), r, false);
    EXPECT_EQ(r.Fields.size(), 31);
    EXPECT_TRUE(r.GetField("f32").isEmpty());
}

// The cases show that the function counts the placeholders that come before the first
// case-insensitive occurrence of rest in the pattern. An empty rest, or one that does not occur
// (such as "x"), counts every placeholder. A single '%' ("100%") is not a placeholder, and "%a%%"
// holds one.
TEST(MatchPattern, PlaceholdersBefore) {
    const struct {
        const char* rest;
        const char* pattern;
        int count;
    } cases[] = {
        {"", "%a% - %b%", 2},  {" - %b%", "%a% - %b%", 1}, {" - %B%", "%a% - %b%", 1}, // any letter case
        {"%a%", "%a% %a%", 0}, {"x", "%a% - %b%", 2},      {"", "100%", 0},
        {"", "%a%%", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(PlaceholdersBefore(U(c.rest), U(c.pattern)), c.count) << c.rest;
}

// Expanding a template and matching the text with the same text as pattern gives the fields
// back, as long as no value holds a separator of the pattern.
TEST(MatchPattern, RoundTripWithTemplates) {
    const char* patterns[] = {
        "%artist% - %album% - %track% - %title%",
        "%track%. %title% (%year%)",
        "[%year%] %album% ~ %artist%",
        "%genre%_%artist%_%title%",
        "Disc %disc% of %totaldiscs%: %title%",
    };
    // The alphabet has a space and non-ASCII letters but none of the patterns' separator
    // characters ('-', '_', '.', '~', '(', ':'). This keeps the condition in the comment above.
    const QString letters = U("abcXYZ019 éßЖ✓");
    // The fixed seed makes every run use the same words.
    QRandomGenerator g(11);
    auto word = [&] {
        QString w;
        const int length = 1 + g.bounded(12);
        for (int i = 0; i < length; ++i) w += letters[g.bounded(int(letters.size()))];
        // simplified() removes leading, trailing and doubled spaces, which matching would trim
        // anyway. A word that is left empty becomes "w", so every value is non-empty and each
        // placeholder yields a field.
        return w.simplified().isEmpty() ? QStringLiteral("w") : w.simplified();
    };
    TTemplateOptions options;
    // Plain "%d" keeps the expanded track equal to the stored number, for example "7", so the
    // matched value compares equal to the record's field.
    options.TrackFormat = "%d";
    for (const char* p : patterns) {
        const TTemplate templ(QString::fromLatin1(p));
        // The pattern language has no sections: "[%year%]" is text to it.
        const TPattern pattern(QString::fromLatin1(p).remove('[').remove(']'));
        for (int round = 0; round < 200; ++round) {
            TMetaData r;
            for (const char* key : {"ARTIST", "ALBUM", "TITLE", "GENRE"}) r.SetField(key, word());
            r.SetField("YEAR", QString::number(1900 + g.bounded(200)));
            r.SetField("TRACK", QString::number(1 + g.bounded(99)));
            r.SetField("DISC", QString::number(1 + g.bounded(9)));
            r.SetField("TOTALDISCS", QString::number(1 + g.bounded(9)));
            QString text = templ.Expand(r, options);
            TMetaData back;
            pattern.MatchInto(text, back, false);
            ASSERT_FALSE(back.Fields.isEmpty()) << text.toStdString();
            for (const TTagField& f : back.Fields)
                EXPECT_EQ(f.value, r.GetField(f.id)) << p << " on " << text.toStdString();
            // Each placeholder has two '%' signs, so every pattern expects one field per
            // placeholder. For example, "%track%. %title% (%year%)" has 6 signs and gives 3
            // fields.
            EXPECT_EQ(back.Fields.size(), QString::fromLatin1(p).count('%') / 2) << text.toStdString();
        }
    }
}

// The pieces include lone marks, empty "%%" and sections, so random patterns and sources of at
// least 10000 characters mix well-formed and malformed parts. The only check is that a result
// comes back with at most 31 fields. round % 2 alternates the join mode.
TEST(MatchPattern, BadPatternsGiveAResult) {
    const char* pieces[] = {"%", "<", ">", "%artist%", " - ", "%title%", "\n", "x", "%%", "<%disc%>"};
    QRandomGenerator g(5);
    for (int round = 0; round < 20; ++round) {
        QString pattern;
        QString source;
        while (pattern.size() < 10000) pattern += QLatin1String(pieces[g.bounded(int(std::size(pieces)))]);
        while (source.size() < 10000) source += QLatin1String(pieces[g.bounded(int(std::size(pieces)))]);
        TMetaData r;
        MatchPattern(source, pattern, r, round % 2);
        EXPECT_LE(r.Fields.size(), 31);
    }
    TMetaData r;
    // A lone placeholder followed by 10000 unpaired '<' marks, matched against 100000 letters,
    // yields no field.
    MatchPattern(QString(100000, 'x'), "%a%" + QString(10000, '<'), r, false);
    EXPECT_TRUE(r.Fields.isEmpty());
}

} // namespace
