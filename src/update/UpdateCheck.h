#pragma once
// Whether a newer version of the program exists: the answer of the project's update address
// read and compared with the running version, and when to ask. It only tells: nothing is
// downloaded or run. The transport is whatever TUpdateFetcher the caller gives.
//
// Accepted answers (trimmed): a JSON object {"version": "1.4.0", "url": "https://...",
// "notes": "..."}; "0" (no newer version); "1" (a newer one, number not given); a bare
// version text such as "5.10".

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class TSettings;

// -1, 0 or 1 as a is older than, the same as or newer than b, comparing the dotted numbers
// one by one ("5.10" is newer than "5.9", "1.2" equals "1.2.0"); a part with a suffix
// ("2.0-beta1") is older than the same number without one. Texts that are not versions
// compare as std::nullopt.
std::optional<int> CompareVersions(const QString& a, const QString& b);
bool IsVersionText(const QString& text);

enum class TUpdateVerdict {
    Current, // nothing newer
    Newer,   // a newer version exists (Version may be empty for the answer "1")
    Unreadable
};

struct TUpdateAnswer {
    TUpdateVerdict Verdict = TUpdateVerdict::Unreadable;
    QString Version; // the newest version, when the answer named one
    QString PageUrl; // where to read about it (https only; empty: the default page)
    QString Notes;
};

TUpdateAnswer ParseUpdateAnswer(const QByteArray& bytes, const QString& runningVersion);

// The transport: one GET of the address; done is called once, on the caller's thread, with
// the body or an error text.
class TUpdateFetcher {
public:
    using TDone = std::function<void(bool ok, const QByteArray& body, const QString& error)>;
    virtual ~TUpdateFetcher() = default;
    virtual void fetch(const QString& url, TDone done) = 0;
};

// What the window does at start-up: ask once whether to check at all (the check is off
// until the user turns it on), check, or nothing.
enum class TStartupUpdateStep { Ask, Check, Nothing };

struct TUpdateReport {
    bool Manual = false;
    // false: the address could not be reached or its answer not read (Error says why).
    bool Ok = false;
    TUpdateAnswer Answer;
    QString Error;
};

class TUpdateCheck : public QObject {
    Q_OBJECT
public:
    // fetcher may be null until the transport exists: a check then reports an error.
    TUpdateCheck(TSettings& settings, QString runningVersion, TUpdateFetcher* fetcher,
                 QObject* parent = nullptr);

    void setFetcher(TUpdateFetcher* fetcher) { fFetcher = fetcher; }

    // Decided once per run: Ask (never asked before), Check (switched on) or Nothing; every
    // later call answers Nothing.
    TStartupUpdateStep startupStep();
    // The user's answer to the question: switches the start-up check on or off for good.
    void setStartupCheck(bool on);

    // The address of the settings, when it is an https address; else empty (no check).
    QString url() const;

    // Starts a check; finished() follows (once). The report says which kind it was: the
    // window shows a start-up check's outcome in the status line (a failure not at all) and
    // a manual one in a box.
    void checkAtStartup() { check(false); }
    void checkNow() { check(true); }

signals:
    void finished(const TUpdateReport& report);

private:
    void check(bool manual);

    TSettings& fSettings;
    QString fRunningVersion;
    TUpdateFetcher* fFetcher;
    bool fStartupDecided = false;
};
