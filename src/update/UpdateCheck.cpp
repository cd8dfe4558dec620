/*
 * Reads the update address's answer and compares it with the running version. SplitVersion turns a
 * text into numbers and a suffix, CompareVersions orders two of them, and ParseUpdateAnswer maps
 * the accepted answer forms onto a verdict. TUpdateCheck keeps the start-up choice and the address
 * in the settings' Settings section and turns the fetcher's callback into one finished() signal;
 * an unreadable answer counts as a failure, not as Current.
 */
#include "update/UpdateCheck.h"

#include "app/Settings.h"
#include "model/NameCompare.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {
const QString kSection = QStringLiteral("Settings");

// "5.10.2-beta1" → numbers {5, 10, 2} and suffix "beta1"; false when it is not a version.
bool SplitVersion(const QString& text, QList<int>& numbers, QString& suffix) {
    // Up to six dotted numbers of at most nine digits each, so toInt cannot overflow, and an
    // optional suffix after -, + or ~, or glued on when it starts with a letter: "v2.0-rc1" and
    // "2.0rc1" both give {2, 0} and "rc1".
    static const QRegularExpression pattern(QStringLiteral(
        R"(^[vV]?(\d{1,9}(?:\.\d{1,9}){0,5})(?:[-+~]([0-9A-Za-z.]+)|([A-Za-z][0-9A-Za-z.]*))?$)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch()) return false;
    numbers.clear();
    for (const QString& part : match.captured(1).split(QLatin1Char('.'))) numbers.append(part.toInt());
    // At most one of the two suffix groups matches; when neither does the suffix is empty.
    suffix = match.hasCaptured(2) ? match.captured(2) : match.captured(3);
    return true;
}

QString HttpsOnly(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // Anything else, such as http, a relative address or one without a host, gives empty, which
    // check() treats as no address.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() ? url.toString()
                                                                                            : QString();
}
} // namespace

bool IsVersionText(const QString& text) {
    QList<int> numbers;
    QString suffix;
    return SplitVersion(text, numbers, suffix);
}

std::optional<int> CompareVersions(const QString& a, const QString& b) {
    QList<int> na, nb;
    QString sa, sb;
    if (!SplitVersion(a, na, sa) || !SplitVersion(b, nb, sb)) return std::nullopt;
    // The shorter number list is padded with zeros up to the longer one's length.
    const qsizetype parts = std::max(na.size(), nb.size());
    for (qsizetype i = 0; i < parts; ++i) {
        const int x = i < na.size() ? na[i] : 0;
        const int y = i < nb.size() ? nb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    // A pre-release comes before its release.
    if (sa.isEmpty() != sb.isEmpty()) return sa.isEmpty() ? 1 : -1;
    // "beta2" before "beta10".
    const int order = CompareNames(sa, sb, true);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

TUpdateAnswer ParseUpdateAnswer(const QByteArray& bytes, const QString& runningVersion) {
    TUpdateAnswer answer;
    const QByteArray text = bytes.trimmed();
    // The two short answers skip the version comparison and leave Version empty.
    if (text == "0") {
        answer.Verdict = TUpdateVerdict::Current;
        return answer;
    }
    if (text == "1") {
        answer.Verdict = TUpdateVerdict::Newer;
        return answer;
    }
    QString version;
    if (text.startsWith('{')) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text, &error);
        // Malformed JSON or a JSON value that is not an object leaves the verdict Unreadable.
        if (error.error != QJsonParseError::NoError || !document.isObject()) return answer;
        const QJsonObject object = document.object();
        version = object.value(QStringLiteral("version")).toString();
        answer.PageUrl = HttpsOnly(object.value(QStringLiteral("url")).toString());
        answer.Notes = object.value(QStringLiteral("notes")).toString().left(2000);
    } else if (text.size() <= 64) {
        version = QString::fromLatin1(text);
    }
    const std::optional<int> order = CompareVersions(version, runningVersion);
    // With no readable version the URL and notes are dropped too, so an Unreadable answer carries
    // nothing.
    if (!order) {
        answer.PageUrl.clear();
        answer.Notes.clear();
        return answer;
    }
    answer.Version = version.trimmed();
    answer.Verdict = *order > 0 ? TUpdateVerdict::Newer : TUpdateVerdict::Current;
    return answer;
}

TUpdateCheck::TUpdateCheck(TSettings& settings, QString runningVersion, TUpdateFetcher* fetcher,
                           QObject* parent)
    : QObject(parent), fSettings(settings), fRunningVersion(std::move(runningVersion)), fFetcher(fetcher) {}

TStartupUpdateStep TUpdateCheck::startupStep() {
    if (fStartupDecided) return TStartupUpdateStep::Nothing;
    fStartupDecided = true;
    if (fSettings.boolValue(kSection, QStringLiteral("CheckUpdates"))) return TStartupUpdateStep::Check;
    if (!fSettings.boolValue(kSection, QStringLiteral("UpdateCheckAsked"))) return TStartupUpdateStep::Ask;
    return TStartupUpdateStep::Nothing;
}

void TUpdateCheck::setStartupCheck(bool on) {
    fSettings.setBool(kSection, QStringLiteral("CheckUpdates"), on);
    // The question counts as answered whatever the choice, so startupStep asks at most once across
    // runs.
    fSettings.setBool(kSection, QStringLiteral("UpdateCheckAsked"), true);
}

QString TUpdateCheck::url() const {
    return HttpsOnly(fSettings.stringValue(kSection, QStringLiteral("UpdateUrl")));
}

void TUpdateCheck::check(bool manual) {
    TUpdateReport report;
    report.Manual = manual;
    const QString address = url();
    if (address.isEmpty() || !fFetcher) {
        report.Error = address.isEmpty() ? QStringLiteral("The update address is not an https address.")
                                         : QStringLiteral("No connection is available for the update check.");
        emit finished(report);
        return;
    }
    // The check object may be destroyed before the fetcher calls back; the guarded pointer makes
    // such a late callback do nothing instead of emitting on a dead object.
    QPointer<TUpdateCheck> self(this);
    fFetcher->fetch(address, [self, report](bool ok, const QByteArray& body, const QString& error) mutable {
        if (!self) return;
        report.Ok = ok;
        if (ok) {
            report.Answer = ParseUpdateAnswer(body, self->fRunningVersion);
            // A fetched body that is not a version turns the report into a failure with its own
            // error text.
            if (report.Answer.Verdict == TUpdateVerdict::Unreadable) {
                report.Ok = false;
                report.Error = QStringLiteral("The update address gave an answer that is not a version.");
            }
        } else {
            report.Error = error;
        }
        emit self->finished(report);
    });
}
