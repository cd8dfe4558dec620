#include "templates/Pattern.h"

#include "model/TextEdit.h"
#include "templates/PlaceholderScan.h"

namespace {
// Spaces and control characters off both ends.
QStringView TrimControls(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20) ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20) --end;
    return text.mid(begin, end - begin);
}

// A text-flow section: the text between a '<' and the next '>'; the search for the next one
// goes on after the '>'.
struct TSection {
    qsizetype open = -1;
    qsizetype close = -1;
};

TSection NextSection(const QString& text, qsizetype from) {
    const qsizetype open = text.indexOf(QLatin1Char('<'), from);
    if (open < 0) return {};
    const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
    if (close < 0) return {};
    return {open, close};
}
} // namespace

int PlaceholdersBefore(const QString& rest, const QString& pattern) {
    return CountChar(ReplaceText(pattern, rest, QString(), false, false), QLatin1Char('%')) / 2;
}

TPattern::TPattern(const QString& pattern) : fText(pattern) {
    QStringList placeholders;
    for (qsizetype from = 0; placeholders.size() < kMaxPlaceholders;) {
        qsizetype at = 0;
        const QStringView p = NextPlaceholder(fText, from, &at);
        if (p.isEmpty()) break;
        placeholders << p.toString();
        from = at + p.size();
    }
    for (const QString& p : placeholders) fNames << QString(p).remove(QLatin1Char('%'));

    // Text-flow sections give the placeholders in them the text around them, and stand in
    // the pattern as their first placeholder.
    QString clean;
    qsizetype from = 0;
    for (TSection s = NextSection(fText, 0); s.open >= 0; s = NextSection(fText, from)) {
        const QString section = fText.mid(s.open + 1, s.close - s.open - 1);
        // The placeholders up to this section's end: the slot of the (last) one in it.
        const int slot = PlaceholdersBefore(fText.mid(s.close + 1), fText);
        clean += QStringView(fText).mid(from, s.open - from);
        bool stood = false;
        for (const QString& p : placeholders) {
            if (!section.contains(p)) continue;
            if (slot >= 1 && slot <= kMaxPlaceholders) {
                const qsizetype percent = section.indexOf(QLatin1Char('%'));
                fPrefix[slot - 1] = section.left(percent);
                fSuffix[slot - 1] = section.mid(percent + p.size());
            }
            if (!stood) clean += p;
            stood = true;
        }
        from = s.close + 1;
    }
    clean += QStringView(fText).mid(from);

    // The walk through the clean pattern depends on nothing else: do it once here.
    QStringView rest = clean;
    for (int j = 0; j < kMaxValues && j < placeholders.size() && !rest.isEmpty(); ++j) {
        const qsizetype at = rest.indexOf(placeholders[j]);
        if (at < 0) break;
        TStep step;
        step.Lead = rest.left(at).toString();
        rest = rest.mid(at + placeholders[j].size());
        step.Last = rest.isEmpty();
        if (!step.Last) {
            const qsizetype next = j + 1 < placeholders.size() ? rest.indexOf(placeholders[j + 1]) : -1;
            step.Separator = (next < 0 ? rest : rest.left(next)).toString();
        }
        fSteps.push_back(std::move(step));
    }
}

QList<TMatchedValue> TPattern::Match(QStringView source) const {
    QList<TMatchedValue> found;
    found.reserve(qsizetype(fSteps.size()));
    QStringView rest = source;
    for (size_t j = 0; j < fSteps.size() && !rest.isEmpty(); ++j) {
        const TStep& step = fSteps[j];
        if (!step.Lead.isEmpty()) {
            const qsizetype at = rest.indexOf(step.Lead);
            if (at >= 0) rest = rest.mid(at + step.Lead.size());
        }
        QStringView value;
        if (step.Last) {
            value = TrimControls(rest);
        } else if (!step.Separator.isEmpty()) {
            // The source moves on past the separator with the next placeholder's Lead.
            const qsizetype at = rest.indexOf(step.Separator);
            if (at >= 0) value = TrimControls(rest.left(at));
        }
        // A placeholder of '%' signs alone names no field.
        if (value.isEmpty() || fNames[qsizetype(j)].isEmpty()) continue;
        QString wrapped;
        wrapped.reserve(fPrefix[j].size() + value.size() + fSuffix[j].size());
        wrapped += fPrefix[j];
        wrapped += value;
        wrapped += fSuffix[j];
        found.append({fNames[qsizetype(j)], std::move(wrapped)});
    }
    return found;
}

void TPattern::MatchInto(QStringView source, TMetaData& record, bool joinWithSpace) const {
    const QLatin1String joiner(joinWithSpace ? " " : "");
    for (const TMatchedValue& v : Match(source)) {
        const QString joined = record.GetField(v.Name) + joiner + v.Value;
        record.SetField(v.Name, TrimControls(joined).toString());
    }
}

void MatchPattern(const QString& source, const QString& pattern, TMetaData& record, bool joinWithSpace) {
    TPattern(pattern).MatchInto(source, record, joinWithSpace);
}
