/*
 * Builds the clickable pages once from PlaceholderNames(): each group's slice of names is cut into
 * pages, and each name is offered lower-cased between '%' signs.
 */
#include "templates/PlaceholderPages.h"

#include "templates/Template.h"

namespace {
// Where each group starts in PlaceholderNames() and its caption; the last group ends before
// SOURCESTRING.
struct TGroup {
    int First;
    int End;
    const char* Caption;
};
constexpr TGroup kGroups[] = {
    {0, 59, "Tag fields"},
    {59, 72, "Video and podcast"},
    {72, 86, "File properties"},
    {86, 95, "File names"},
};
} // namespace

const QList<TPlaceholderPage>& PlaceholderPages() {
    static const QList<TPlaceholderPage> pages = [] {
        QList<TPlaceholderPage> result;
        const QStringList& names = PlaceholderNames();
        for (const TGroup& group : kGroups) {
            for (int i = group.First; i < group.End; ++i) {
                // The page count restarts at each group's First, so every group opens a page of
                // its own: a 20-name group gives pages of 15 and 5.
                if ((i - group.First) % kPlaceholderPageSize == 0)
                    result.append({QString::fromLatin1(group.Caption), {}});
                result.last().Placeholders << QLatin1Char('%') + names.at(i).toLower() + QLatin1Char('%');
            }
        }
        return result;
    }();
    return pages;
}
