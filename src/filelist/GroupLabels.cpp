// Group labels per sort column.

#include "filelist/GroupLabels.h"

#include "filelist/SortValues.h"
#include "model/NameCompare.h"

#include <QRandomGenerator>
#include <array>

namespace listsort {

namespace {

// Upper-cased one-character labels of ASCII, shared instead of made per record.
QString initialOf(QStringView s) {
    // Built once, on the first call, and shared by every later call: each slot c holds the
    // one-character string of code c upper-cased, so 'a' (97) gives "A" while digits and signs
    // keep their own character.
    static const std::array<QString, 128> kAscii = [] {
        std::array<QString, 128> a;
        for (int c = 0; c < 128; ++c) a[size_t(c)] = QString(QChar(c)).toUpper();
        return a;
    }();
    // An empty name or title gives an empty label, so all such records share one unnamed group.
    if (s.isEmpty()) return {};
    // Digits are tested before the table, so "1999" and "7 Years" both land under "0-9" rather
    // than under separate initials.
    if (IsAsciiDigit(s[0])) return QStringLiteral("0-9");
    if (s[0].unicode() < 128) return kAscii[s[0].unicode()];
    // A character outside the basic plane is two code units; keep it whole.
    return s.left(s[0].isHighSurrogate() && s.size() > 1 ? 2 : 1).toString().toUpper();
}

} // namespace

// Both labels start empty, so the rules that set only group leave sub empty, and TGroup::None
// leaves both empty.
void MakeLabels(const TMetaData& r, const TColumnRule& rule, const QString& field,
                const QString& currentFolder, QString& group, QString& sub) {
    const auto setClass = [&](QString g, QString s) {
        group = std::move(g);
        sub = std::move(s);
    };
    group.clear();
    sub.clear();
    switch (rule.group) {
    case TGroup::None:
        break;
    case TGroup::FileNameInitial:
        group = initialOf(FileNameOf(r.Name));
        break;
    case TGroup::Folder:
        group = FolderOf(r.Name).toString();
        // replace removes every case-insensitive occurrence, not only a leading one:
        // "/Music/Rock/" with currentFolder "/music/" becomes "Rock/".
        if (!currentFolder.isEmpty()) group.replace(currentFolder, QString(), Qt::CaseInsensitive);
        break;
    case TGroup::ColumnField:
        group = FieldOf(r, field);
        break;
    case TGroup::TitleInitial:
        group = initialOf(FieldOf(r, u"TITLE"));
        break;
    case TGroup::AlbumWithArtist:
        group = FieldOf(r, u"ALBUM");
        sub = AlbumArtist(r);
        break;
    case TGroup::Tagver:
        group = r.Tagver;
        break;
    // The bounds are inclusive only at the top of Long: a Time of 600000 is "Long", 600001 is
    // "Very long", and 60000 is already "Normal".
    case TGroup::LengthClass:
        if (r.Time < 60000)
            setClass(QStringLiteral("Short"), QStringLiteral("less than minute"));
        else if (r.Time < 300000)
            setClass(QStringLiteral("Normal"), QStringLiteral("up to 5 min"));
        else if (r.Time <= 600000)
            setClass(QStringLiteral("Long"), QStringLiteral("up to 10 min"));
        else
            setClass(QStringLiteral("Very long"), QStringLiteral("more than 10 min"));
        break;
    // 128 and 192 both fall in Medium; 193..384 is "High" and 385 or more is "LossLess", and both
    // of these share the second label "more than 192kbps".
    case TGroup::BitrateClass:
        if (r.Bitrate < 128)
            setClass(QStringLiteral("Low"), QStringLiteral("less than 128kbps"));
        else if (r.Bitrate <= 192)
            setClass(QStringLiteral("Medium"), QStringLiteral("between 128kbps and 192kbps"));
        else
            setClass(r.Bitrate > 384 ? QStringLiteral("LossLess") : QStringLiteral("High"),
                     QStringLiteral("more than 192kbps"));
        break;
    // 1000000 exactly is already "Medium", and 10000000 is still "Medium".
    case TGroup::SizeClass:
        if (r.Size < 1000000)
            setClass(QStringLiteral("Small"), QStringLiteral("less than 1 MB"));
        else if (r.Size <= 10000000)
            setClass(QStringLiteral("Medium"), QStringLiteral("up to 10 MB"));
        else
            setClass(QStringLiteral("Large"), QStringLiteral("more than 10 MB"));
        break;
    case TGroup::Mode:
        group = r.Mode;
        break;
    case TGroup::Codec:
        group = r.Codec;
        break;
    case TGroup::Samplerate:
        group = QString::number(r.Samplerate) + QStringLiteral(" Hz");
        break;
    case TGroup::AlbumArtist:
        group = AlbumArtist(r);
        break;
    case TGroup::Random:
        // A fresh number from 0 to 99 on every call, so each regeneration of the labels puts
        // records into different random groups.
        group = QString::number(QRandomGenerator::global()->bounded(100));
        break;
    case TGroup::Cover:
        // Any non-empty PicParam counts as having pictures.
        group = r.PicParam.isEmpty() ? QStringLiteral("[no pictures]") : QStringLiteral("PICTURES");
        break;
    }
}

} // namespace listsort
