#pragma once
// Reading the values the list sort compares from a record: fields by key, parts of the path,
// numbers. Inline: the sorter calls them per record in its innermost loops. Only filelist
// includes this.

#include "filelist/SortRules.h"
#include "model/MetaData.h"

#include <QString>
#include <QStringView>
#include <cmath>

namespace listsort {

inline qint64 AsInteger(QStringView s, qint64 fallback) {
    // Plain digits (nearly every track and disc number) without the general parser.
    if (!s.isEmpty() && s.size() <= 18) {
        qint64 v = 0;
        qsizetype i = 0;
        for (; i < s.size(); ++i) {
            const char16_t c = s[i].unicode();
            if (c < u'0' || c > u'9') break;
            v = v * 10 + (c - u'0');
        }
        if (i == s.size()) return v;
    }
    bool ok = false;
    const qint64 v = s.toLongLong(&ok);
    return ok ? v : fallback;
}

// Whether a field key matches case-insensitively, as GetField compares them. Keys are
// short and nearly always ASCII, so only other characters go to the full comparison.
inline bool SameKey(QStringView id, QStringView key) {
    if (id.size() != key.size()) return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char16_t a = id[i].unicode(), b = key[i].unicode();
        if (a == b) continue;
        if (a >= 128 || b >= 128) return id.compare(key, Qt::CaseInsensitive) == 0;
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (lower(a) != lower(b)) return false;
    }
    return true;
}

// The value of the first field whose key matches (GetField without its copies).
inline const QString& FieldOf(const TMetaData& r, QStringView key) {
    static const QString kEmpty;
    for (const TTagField& f : r.Fields)
        if (SameKey(f.id, key)) return f.value;
    return kEmpty;
}

inline const QString& AlbumArtist(const TMetaData& r) {
    const QString& aa = FieldOf(r, u"ALBUMARTIST");
    return aa.isEmpty() ? FieldOf(r, u"ARTIST") : aa;
}

// Where the file name starts: after the last separator (0 when none). A plain backward
// scan; the library's general search costs several times more on these short paths.
inline qsizetype NameStart(const QString& path) {
    const QChar* p = path.constData();
    for (qsizetype i = path.size(); i > 0; --i)
        if (p[i - 1].unicode() == u'/') return i;
    return 0;
}

inline QStringView FileNameOf(const QString& path) {
    return QStringView(path).mid(NameStart(path));
}

inline QStringView FolderOf(const QString& path) {
    return QStringView(path).left(NameStart(path));
}

// The text of a step's source. The group label is the list's, not the record's: callers
// read it there (an empty view here).
inline QStringView StringOf(const TMetaData& r, const TBoundStep& s) {
    switch (s.source) {
    case TSource::Field:
        return FieldOf(r, s.field);
    case TSource::AlbumArtist:
        return AlbumArtist(r);
    case TSource::FileName:
        return FileNameOf(r.Name);
    case TSource::Folder:
        return FolderOf(r.Name);
    case TSource::FullPath:
        return r.Name;
    case TSource::Tagver:
        return r.Tagver;
    case TSource::Mode:
        return r.Mode;
    case TSource::Codec:
        return r.Codec;
    default:
        return {};
    }
}

// The first blank-separated word as a number; 10,000 when it is none.
inline qint64 BpmOf(QStringView bpm) {
    qsizetype i = 0;
    while (i < bpm.size() && bpm[i] == QLatin1Char(' ')) ++i;
    qsizetype e = i;
    while (e < bpm.size() && bpm[e] != QLatin1Char(' ')) ++e;
    return e > i ? AsInteger(bpm.mid(i, e - i), 10000) : 10000;
}

inline qint64 NumberOf(const TMetaData& r, const TBoundStep& s) {
    switch (s.source) {
    case TSource::Time:
        return r.Time;
    case TSource::Bitrate:
        return r.Bitrate;
    case TSource::Size:
        return r.Size;
    case TSource::Samplerate:
        return r.Samplerate;
    case TSource::Track:
        return AsInteger(FieldOf(r, u"TRACK"), 0);
    case TSource::Disc:
        return AsInteger(FieldOf(r, u"DISC"), 0);
    case TSource::Bpm:
        return BpmOf(FieldOf(r, u"BPM"));
    case TSource::Date:
        // Dates less than about 0.43 s apart are equal. Comparing the rounded values (not
        // the rounded difference) keeps the order transitive, which the sort relies on.
        return std::llround(r.Date * 100000.0);
    case TSource::HasPicture:
        return r.PicParam.isEmpty() ? 0 : 1;
    default:
        return 0;
    }
}

inline int Sign(qint64 v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace listsort
