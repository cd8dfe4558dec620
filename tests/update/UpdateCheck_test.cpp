// The update check: answers read, versions compared, the start-up decision, and the check
// through a fetcher that answers from memory.

#include "app/Settings.h"
#include "common/TestUtil.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

namespace {

// Answers each fetch at once by calling done with the preset ok, body and error, so a check
// finishes inside the call that started it and its report can be asserted on the next line.
class MemoryFetcher : public TUpdateFetcher {
public:
    bool ok = true;
    QByteArray body;
    QString error;
    // Every requested address in order; its count shows whether a check reached the network at
    // all.
    QStringList urls;
    void fetch(const QString& url, TDone done) override {
        urls << url;
        done(ok, body, error);
    }
};

} // namespace

TEST(UpdateCheck, VersionsCompareNumberByNumber) {
    struct Case {
        const char *a, *b;
        int order;
    };
    // Parts compare as numbers, so 5.10 beats 5.9. Missing parts count as zero, so 1.2 equals
    // 1.2.0. A leading v is ignored. A pre-release suffix ranks below the plain release, and beta2
    // sorts below beta10 because the suffix number is compared as a number too.
    const Case cases[] = {
        {"5.10", "5.9", 1},    {"5.9", "5.10", -1},
        {"1.2", "1.2.0", 0},   {"1.2.1", "1.2", 1},
        {"v2.0", "2.0", 0},    {"2.0-beta1", "2.0", -1},
        {"2.0", "2.0-rc1", 1}, {"2.0-beta2", "2.0-beta10", -1},
        {"0.1.0", "0.1.0", 0}, {"10.0", "9.99.99", 1},
    };
    for (const Case& c : cases) {
        const std::optional<int> order = CompareVersions(c.a, c.b);
        ASSERT_TRUE(order.has_value()) << c.a << " " << c.b;
        EXPECT_EQ(*order, c.order) << c.a << " vs " << c.b;
    }
    // Malformed input yields no value rather than an order. That covers empty text, words, empty
    // parts, a trailing dot, markup, too many parts and an over-long number.
    for (const char* bad : {"", "five", "1..2", "1.2.", "<html>", "1.2.3.4.5.6.7", "99999999999"})
        EXPECT_FALSE(CompareVersions(bad, "1.0").has_value()) << bad;
}

TEST(UpdateCheck, AnswersAreRead) {
    struct Case {
        const char* body;
        TUpdateVerdict verdict;
        const char* version;
        const char* page;
    };
    // Each body is read against a running version of 5.1. A bare 0 or 1 is a flag with no version.
    // Any other bare text is a version compared with 5.1, after surrounding whitespace is trimmed.
    // JSON supplies version and url, and the url is kept only when it is https. A non-string
    // version, cut-off JSON, HTML or an empty body is Unreadable.
    const Case cases[] = {
        {"0", TUpdateVerdict::Current, "", ""},
        {"0\r\n", TUpdateVerdict::Current, "", ""},
        {"1", TUpdateVerdict::Newer, "", ""},
        {" 5.2\n", TUpdateVerdict::Newer, "5.2", ""},
        {"5.1", TUpdateVerdict::Current, "5.1", ""},
        {"4.9", TUpdateVerdict::Current, "4.9", ""},
        {"5.10", TUpdateVerdict::Newer, "5.10", ""},
        {R"({"version":"5.10.1","url":"https://vellumtone.org/news/5.10.1","notes":"Faster"})",
         TUpdateVerdict::Newer, "5.10.1", "https://vellumtone.org/news/5.10.1"},
        {R"({"version":"5.1.0","channel":"stable"})", TUpdateVerdict::Current, "5.1.0", ""},
        // Only an https page is offered.
        {R"({"version":"6.0","url":"http://example.org/x"})", TUpdateVerdict::Newer, "6.0", ""},
        {R"x({"version":"6.0","url":"javascript:alert(1)"})x", TUpdateVerdict::Newer, "6.0", ""},
        {R"({"version":6})", TUpdateVerdict::Unreadable, "", ""},
        {R"({"version":"6.0")", TUpdateVerdict::Unreadable, "", ""},
        {"<html><body>Not found</body></html>", TUpdateVerdict::Unreadable, "", ""},
        {"", TUpdateVerdict::Unreadable, "", ""},
        {"2", TUpdateVerdict::Current, "2", ""}, // a bare number is a version: older than 5.1
    };
    for (const Case& c : cases) {
        const TUpdateAnswer answer = ParseUpdateAnswer(c.body, "5.1");
        EXPECT_EQ(answer.Verdict, c.verdict) << c.body;
        EXPECT_EQ(answer.Version.toStdString(), c.version) << c.body;
        EXPECT_EQ(answer.PageUrl.toStdString(), c.page) << c.body;
    }
    // Notes come through from the JSON as given.
    EXPECT_EQ(ParseUpdateAnswer(R"({"version":"9","notes":"Faster"})", "5.1").Notes, "Faster");
}

TEST(UpdateCheck, StartupAsksOnceThenFollowsTheChoice) {
    testutil::ensureCoreApp();
    TSettings settings; // a fresh install: the check is off and not asked yet
    {
        // A null fetcher suffices because deciding the start-up step fetches nothing here.
        TUpdateCheck check(settings, "5.1", nullptr);
        // Unasked settings give Ask the first time, then Nothing for the rest of the same object's
        // life.
        EXPECT_EQ(check.startupStep(), TStartupUpdateStep::Ask);
        // Decided once per run.
        EXPECT_EQ(check.startupStep(), TStartupUpdateStep::Nothing);
        // Declining is written to the shared settings, so a new object on those settings sees
        // Nothing rather than Ask.
        check.setStartupCheck(false);
    }
    EXPECT_EQ(TUpdateCheck(settings, "5.1", nullptr).startupStep(), TStartupUpdateStep::Nothing);
    // Accepting turns later start-ups into Check and stores true under CheckUpdates.
    TUpdateCheck(settings, "5.1", nullptr).setStartupCheck(true);
    EXPECT_EQ(TUpdateCheck(settings, "5.1", nullptr).startupStep(), TStartupUpdateStep::Check);
    EXPECT_TRUE(settings.boolValue("CheckUpdates"));
}

TEST(UpdateCheck, CheckReportsThroughTheFetcher) {
    testutil::ensureCoreApp();
    TSettings settings;
    MemoryFetcher fetcher;
    TUpdateCheck check(settings, "5.1", &fetcher);
    QList<TUpdateReport> reports;
    // The fetcher answers synchronously, so each finished report is already in the list when the
    // check call returns.
    QObject::connect(&check, &TUpdateCheck::finished, [&](const TUpdateReport& r) { reports << r; });

    fetcher.body = R"({"version":"5.2","url":"https://vellumtone.org/download"})";
    check.checkNow();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].Manual);
    EXPECT_TRUE(reports[0].Ok);
    EXPECT_EQ(reports[0].Answer.Verdict, TUpdateVerdict::Newer);
    // With no UpdateUrl in the settings, the default https address is fetched.
    EXPECT_EQ(fetcher.urls, QStringList{"https://vellumtone.org/latest.json"});

    // The fetch succeeds but the body is unreadable, so the report is still not Ok and carries an
    // error. Starting the check from checkAtStartup marks it not Manual.
    fetcher.body = "garbage";
    check.checkAtStartup();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_FALSE(reports[1].Manual);
    EXPECT_FALSE(reports[1].Ok);
    EXPECT_FALSE(reports[1].Error.isEmpty());

    // A failed fetch hands its own error text through unchanged.
    fetcher.ok = false;
    fetcher.error = "Could not resolve host";
    check.checkNow();
    ASSERT_EQ(reports.size(), 3);
    EXPECT_FALSE(reports[2].Ok);
    EXPECT_EQ(reports[2].Error, "Could not resolve host");

    // An address that is not https is never fetched.
    settings.setString("Settings", "UpdateUrl", "http://vellumtone.org/latest.json");
    // The http address is refused before fetching. A failed report is still emitted, while the
    // fetcher's list stays at three.
    check.checkNow();
    ASSERT_EQ(reports.size(), 4);
    EXPECT_FALSE(reports[3].Ok);
    EXPECT_EQ(fetcher.urls.size(), 3);
}
