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
    static const std::array<QString, 128> kAscii = [] {
        std::array<QString, 128> a;
        for (int c = 0; c < 128; ++c) a[size_t(c)] = QString(QChar(c)).toUpper();
        return a;
    }();
    if (s.isEmpty()) return {};
    if (IsAsciiDigit(s[0])) return QStringLiteral("0-9");
    if (s[0].unicode() < 128) return kAscii[s[0].unicode()];
    // A character outside the basic plane is two code units; keep it whole.
    return s.left(s[0].isHighSurrogate() && s.size() > 1 ? 2 : 1).toString().toUpper();
}

void setClass(TMetaData& r, QString grp, QString grp2) {
    r._grp = std::move(grp);
    r._grp2 = std::move(grp2);
}

} // namespace

void MakeLabels(TMetaData& r, const TColumnRule& rule, const QString& field, const QString& currentFolder) {
    r._grp.clear();
    r._grp2.clear();
    switch (rule.group) {
    case TGroup::None:
        break;
    case TGroup::FileNameInitial:
        r._grp = initialOf(FileNameOf(r.Name));
        break;
    case TGroup::Folder:
        r._grp = FolderOf(r.Name).toString();
        if (!currentFolder.isEmpty()) r._grp.replace(currentFolder, QString(), Qt::CaseInsensitive);
        break;
    case TGroup::ColumnField:
        r._grp = FieldOf(r, field);
        break;
    case TGroup::TitleInitial:
        r._grp = initialOf(FieldOf(r, u"TITLE"));
        break;
    case TGroup::AlbumWithArtist:
        r._grp = FieldOf(r, u"ALBUM");
        r._grp2 = AlbumArtist(r);
        break;
    case TGroup::Tagver:
        r._grp = r.Tagver;
        break;
    case TGroup::LengthClass:
        if (r.Time < 60000)
            setClass(r, QStringLiteral("Short"), QStringLiteral("less than minute"));
        else if (r.Time < 300000)
            setClass(r, QStringLiteral("Normal"), QStringLiteral("up to 5 min"));
        else if (r.Time <= 600000)
            setClass(r, QStringLiteral("Long"), QStringLiteral("up to 10 min"));
        else
            setClass(r, QStringLiteral("Very long"), QStringLiteral("more than 10 min"));
        break;
    case TGroup::BitrateClass:
        if (r.Bitrate < 128)
            setClass(r, QStringLiteral("Low"), QStringLiteral("less than 128kbps"));
        else if (r.Bitrate <= 192)
            setClass(r, QStringLiteral("Medium"), QStringLiteral("between 128kbps and 192kbps"));
        else
            setClass(r, r.Bitrate > 384 ? QStringLiteral("LossLess") : QStringLiteral("High"),
                     QStringLiteral("more than 192kbps"));
        break;
    case TGroup::SizeClass:
        if (r.Size < 1000000)
            setClass(r, QStringLiteral("Small"), QStringLiteral("less than 1 MB"));
        else if (r.Size <= 10000000)
            setClass(r, QStringLiteral("Medium"), QStringLiteral("up to 10 MB"));
        else
            setClass(r, QStringLiteral("Large"), QStringLiteral("more than 10 MB"));
        break;
    case TGroup::Mode:
        r._grp = r.Mode;
        break;
    case TGroup::Codec:
        r._grp = r.Codec;
        break;
    case TGroup::Samplerate:
        r._grp = QString::number(r.Samplerate) + QStringLiteral(" Hz");
        break;
    case TGroup::AlbumArtist:
        r._grp = AlbumArtist(r);
        break;
    case TGroup::Random:
        r._grp = QString::number(QRandomGenerator::global()->bounded(100));
        break;
    case TGroup::Cover:
        r._grp = r.PicParam.isEmpty() ? QStringLiteral("[no pictures]") : QStringLiteral("PICTURES");
        break;
    }
}

} // namespace listsort
