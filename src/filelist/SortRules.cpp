// The rules per sort column and the comparison chains built from them.

#include "filelist/SortRules.h"

#include "filelist/ListColumns.h"

#include <algorithm>
#include <array>

namespace listsort {

namespace {

// Steps built here have ascending false, so they follow the sort direction; only the tie-break
// steps in appendTies set it true.
constexpr TStep text(TSource s, const char* field = nullptr) {
    return {TKind::Text, s, field, false};
}
constexpr TStep number(TSource s) {
    return {TKind::Number, s, nullptr, false};
}
constexpr TStep name(TSource s) {
    return {TKind::Name, s, nullptr, false};
}
// The column's own field: FullChain turns this ColumnField source into a Field step named by
// ColumnField(column).
constexpr TStep kColumnText = text(TSource::ColumnField);

// One row per column. RuleOf stores each row at index column, so every column here must lie in
// 0..kCoverColumn and appear once. Otherwise a later row replaces an earlier one, or the write
// falls outside the lookup array. The shuffle row has an empty first step, so beyond its group
// label its records compare equal.
constexpr TColumnRule kRules[] = {
    {lcFilename, TGroup::FileNameInitial, name(TSource::FileName), TTies::None},
    {lcPath, TGroup::Folder, name(TSource::Folder), TTies::FileName},
    {lcArtist, TGroup::ColumnField, kColumnText, TTies::Title},
    {lcTitle, TGroup::TitleInitial, kColumnText, TTies::Path},
    {lcTrack, TGroup::None, number(TSource::Track), TTies::Album},
    {lcAlbum, TGroup::AlbumWithArtist, kColumnText, TTies::AlbumTracks},
    {lcYear, TGroup::ColumnField, {TKind::Ordinal, TSource::ColumnField}, TTies::Artist},
    {lcGenre, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcComment, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcTag, TGroup::Tagver, text(TSource::Tagver), TTies::Artist},
    {lcLength, TGroup::LengthClass, number(TSource::Time), TTies::Title},
    {lcBitRate, TGroup::BitrateClass, number(TSource::Bitrate), TTies::Title},
    {lcFileSize, TGroup::SizeClass, number(TSource::Size), TTies::Title},
    {lcMode, TGroup::Mode, text(TSource::Mode), TTies::Title},
    {lcSamplerate, TGroup::Samplerate, number(TSource::Samplerate), TTies::Title},
    {lcKind, TGroup::Codec, text(TSource::Codec), TTies::FileName},
    {lcAlbumArtist, TGroup::AlbumArtist, text(TSource::AlbumArtist), TTies::YearAlbum},
    {lcModified, TGroup::None, number(TSource::Date), TTies::None},
    {lcBPM, TGroup::None, number(TSource::Bpm), TTies::Title},
    {lcComposer, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcDisc, TGroup::None, number(TSource::Disc), TTies::Album},
    {lcPublisher, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcEncodedBy, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcCopyright, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcOrigArtist, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcGrouping, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcLyricist, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcRemixedBy, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcConductor, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcDescription, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcISRC, TGroup::ColumnField, kColumnText, TTies::Artist},
    {lcURL, TGroup::ColumnField, kColumnText, TTies::Artist},
    {kShuffleColumn, TGroup::Random, {}, TTies::None},
    {kCoverColumn, TGroup::Cover, number(TSource::HasPicture), TTies::Title},
};

// Each case adds its own steps and then appends the chain it refers to. For example, Artist adds
// ARTIST, then Title adds TITLE, then Path adds the full path by name.
void appendTies(TChain& chain, TTies ties) {
    // A null field becomes an empty QString, which is what steps on sources other than Field
    // carry.
    auto add = [&](TKind kind, TSource source, const char* field = nullptr, bool ascending = false) {
        chain.push_back({kind, source, field ? QString::fromLatin1(field) : QString(), ascending});
    };
    switch (ties) {
    case TTies::None:
        break;
    case TTies::FileName:
        add(TKind::Name, TSource::FileName);
        break;
    case TTies::Path:
        add(TKind::Name, TSource::FullPath);
        break;
    case TTies::Title:
        add(TKind::Text, TSource::Field, "TITLE");
        appendTies(chain, TTies::Path);
        break;
    case TTies::Artist:
        add(TKind::Text, TSource::Field, "ARTIST");
        appendTies(chain, TTies::Title);
        break;
    case TTies::Album:
        add(TKind::Text, TSource::Field, "ALBUM");
        appendTies(chain, TTies::Artist);
        break;
    case TTies::AlbumTracks:
        // An album's tracks run in disc, track, title order whatever the direction.
        add(TKind::Text, TSource::Field, "YEAR", true);
        add(TKind::Number, TSource::Disc, nullptr, true);
        add(TKind::Number, TSource::Track, nullptr, true);
        add(TKind::Text, TSource::Field, "TITLE", true);
        break;
    // Only reached through YearAlbum: the album name in the sort direction, followed by the
    // album's tracks.
    case TTies::AlbumOrder:
        add(TKind::Text, TSource::Field, "ALBUM");
        appendTies(chain, TTies::AlbumTracks);
        break;
    // This yields YEAR ascending, ALBUM, then YEAR, DISC, TRACK and TITLE, all ascending. The
    // second YEAR equals the first in every member, so FastChain drops it.
    case TTies::YearAlbum:
        add(TKind::Text, TSource::Field, "YEAR", true);
        appendTies(chain, TTies::AlbumOrder);
        break;
    }
}

} // namespace

// The lookup table is built once, on the first call. Columns without a row, and numbers outside
// 0..kCoverColumn, get kNone, so callers never receive a null rule.
const TColumnRule& RuleOf(int column) {
    static constexpr TColumnRule kNone{-1, TGroup::None, {}, TTies::None};
    static const std::array<const TColumnRule*, kCoverColumn + 1> kByColumn = [] {
        std::array<const TColumnRule*, kCoverColumn + 1> a{};
        a.fill(&kNone);
        for (const TColumnRule& rule : kRules) a[size_t(rule.column)] = &rule;
        return a;
    }();
    return column >= 0 && column <= kCoverColumn ? *kByColumn[size_t(column)] : kNone;
}

TChain FullChain(int column) {
    const TColumnRule& rule = RuleOf(column);
    // Every chain starts with the group label compared as text. A column without a rule still gets
    // this single step, so its records are ordered only by label.
    TChain chain{{TKind::Text, TSource::Grp, {}, false}};
    if (rule.first.kind == TKind::None) return chain;
    const TStep& f = rule.first;
    // Resolving the column's field here lets the sorter treat it like any other named field.
    if (f.source == TSource::ColumnField)
        chain.push_back({f.kind, TSource::Field, ColumnField(column), f.ascending});
    else
        chain.push_back({f.kind, f.source, QString(), f.ascending});
    appendTies(chain, rule.ties);
    return chain;
}

// FullChain's order is kept; only steps that can never decide a tie are removed. For lcGenre,
// FullChain gives Grp, GENRE field, ARTIST, TITLE, FullPath. The label is the column's field text,
// so GENRE is dropped, leaving Grp, ARTIST, TITLE, FullPath.
TChain FastChain(int column) {
    const TColumnRule& rule = RuleOf(column);
    TChain chain = FullChain(column);
    const bool labelIsFirst =
        rule.first.kind == TKind::Text &&
        ((rule.group == TGroup::ColumnField && rule.first.source == TSource::ColumnField) ||
         (rule.group == TGroup::AlbumArtist && rule.first.source == TSource::AlbumArtist) ||
         (rule.group == TGroup::Tagver && rule.first.source == TSource::Tagver) ||
         (rule.group == TGroup::Mode && rule.first.source == TSource::Mode) ||
         (rule.group == TGroup::Codec && rule.first.source == TSource::Codec));
    // Index 1 is the column's own step, which comes right after the label step.
    if (labelIsFirst && chain.size() > 1) chain.erase(chain.begin() + 1);
    TChain out;
    for (const TBoundStep& s : chain) {
        // A step is dropped only when kind, source, field and direction all match an earlier one,
        // and the first occurrence keeps its place. YEAR descending followed by YEAR ascending
        // would both stay.
        const bool repeated = std::any_of(out.begin(), out.end(), [&](const TBoundStep& o) {
            return o.kind == s.kind && o.source == s.source && o.field == s.field &&
                   o.ascending == s.ascending;
        });
        if (!repeated) out.push_back(s);
    }
    return out;
}

} // namespace listsort
