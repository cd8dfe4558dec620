/*
 * Checks the placeholder pages: PlaceholderNames is split into groups, each group begins a new
 * page, and no page holds more than kPlaceholderPageSize names. The pages offer every name except
 * SOURCESTRING, in the table's order, written in lower case between '%' signs.
 */
#include "templates/PlaceholderPages.h"
#include "templates/Template.h"

#include <QSet>
#include <gtest/gtest.h>

// Seven pages; each group starts a page, so the short pages are the groups' last ones.
TEST(PlaceholderPages, GroupsStartPagesOfTheirOwn) {
    const QList<TPlaceholderPage>& pages = PlaceholderPages();
    const struct {
        const char* group;
        int size;
        const char* first;
        const char* last;
    } expected[] = {
        {"Tag fields", 15, "%album%", "%comment%"},
        {"Tag fields", 15, "%conductor%", "%taggingtime%"},
        {"Tag fields", 15, "%origalbum%", "%musiciancredits%"},
        {"Tag fields", 14, "%albumsort%", "%wwwsource%"},
        {"Video and podcast", 13, "%tvepisode%", "%skip%"},
        {"File properties", 14, "%_channels%", "%_counter%"},
        {"File names", 9, "%filename%", "%workpath%"},
    };
    // Asserting the count first keeps the loop inside the seven rows of the expected table.
    ASSERT_EQ(pages.size(), 7);
    for (int p = 0; p < pages.size(); ++p) {
        EXPECT_EQ(pages[p].Group, expected[p].group) << p;
        EXPECT_EQ(pages[p].Placeholders.size(), expected[p].size) << p;
        EXPECT_EQ(pages[p].Placeholders.first(), expected[p].first) << p;
        EXPECT_EQ(pages[p].Placeholders.last(), expected[p].last) << p;
        EXPECT_LE(pages[p].Placeholders.size(), kPlaceholderPageSize) << p;
    }
}

// Every name but SOURCESTRING once, in the table's order, in lower case between '%'.
TEST(PlaceholderPages, OfferEveryNameButTheSourceString) {
    QStringList offered;
    // Joining the pages in order gives one flat list, which is compared position by position with
    // the names table.
    for (const TPlaceholderPage& page : PlaceholderPages()) offered << page.Placeholders;
    const QStringList& names = PlaceholderNames();
    // Exactly one name is left out. Because offered[i] is compared with names[i], every offered
    // name sits at its own index in the table, so the omitted SOURCESTRING has to come after all
    // of them.
    ASSERT_EQ(offered.size(), names.size() - 1);
    for (int i = 0; i < offered.size(); ++i) EXPECT_EQ(offered[i], "%" + names[i].toLower() + "%") << i;
    EXPECT_FALSE(offered.contains("%sourcestring%"));
    // %_index% and %_nl% expand in templates (see Template_test) but are not offered on any page.
    EXPECT_FALSE(offered.contains("%_index%"));
    EXPECT_FALSE(offered.contains("%_nl%"));
    // Converting to a set and comparing sizes shows that no placeholder appears on two pages.
    EXPECT_EQ(QSet<QString>(offered.begin(), offered.end()).size(), offered.size());
}
