#pragma once
// Helpers shared by the test programs: where fixtures live, scratch copies, running the
// independent reference tools, and hashing byte ranges of files.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace testutil {

QString fixturePath(const QString& name);  // tests/data/fixtures/<name>; a missing file fails the test
QString missingPath(const QString& name);  // a path in the fixtures folder that is meant not to exist
QString testDataPath(const QString& name); // tests/data/<name>
QString corpusPath(const QString& name);   // tests/data/corpus/<name>, real-world samples
QStringList corpusFiles();                 // every sample of the corpus (README excluded)
QString cliPath();                         // the built vellumtone-cli

// A scratch folder removed at the end of the test.
class ScratchDir {
public:
    ScratchDir();
    QString path(const QString& name = {}) const;
    // Copies a fixture (or any file) into the folder and returns the copy's path.
    QString copy(const QString& source, const QString& asName = {}) const;

private:
    std::unique_ptr<QTemporaryDir> fDir;
};

// Sets an environment variable (XDG_STATE_HOME, XDG_DATA_HOME, ...) for as long as it lives,
// for this process and the programs it starts (a null value removes it); the old value comes
// back at the end.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* fName;
    QByteArray fOld;
    bool fWasSet;
};

struct ProcessResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool started = false;
};
ProcessResult run(const QString& program, const QStringList& args, int timeoutMs = 120000);

// Runs a Python snippet with the system interpreter (where python3-mutagen lives); argv[1..]
// are the extra arguments.
ProcessResult python(const QString& code, const QStringList& args = {});

// The independent readers the tests compare with. A test that needs one and finds it missing
// is skipped on a developer's machine, but fails under CI=true: there a missing oracle is a
// broken set-up, not a reason to pass. haveMutagen() and haveFfprobe() record that failure
// themselves, so a check guarded by `if (haveMutagen())` cannot pass quietly in CI either.
bool oraclesRequired(); // CI=true
// Records the failure under CI=true when the oracle is missing; returns available.
bool oracleCheck(bool available, const char* name);
bool haveMutagen();
bool haveFfprobe();

// In a test body: skips the test (locally) or fails it (CI=true) when the oracle is missing.
#define NEED_ORACLE(have)                                                                                    \
    do {                                                                                                     \
        if (!(have)) {                                                                                       \
            if (testutil::oraclesRequired())                                                                 \
                FAIL() << #have " is false: the reference reader is not installed";                          \
            GTEST_SKIP() << #have " is false: the reference reader is not installed";                        \
        }                                                                                                    \
    } while (0)

// Parses JSON-lines output (one object per non-empty line); a line that is not JSON fails
// the current test.
QList<QJsonObject> jsonLines(const QByteArray& out);

// A gate the threads of the code under test wait at (wait()) until the test opens it;
// reached() tells that one arrived. Opens when it goes, so no thread is left waiting.
class Gate {
public:
    ~Gate() { release(); }
    void wait() {
        fReached.store(true);
        std::unique_lock<std::mutex> lock(fLock);
        fOpened.wait(lock, [this] { return fOpen; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(fLock);
            fOpen = true;
        }
        fOpened.notify_all();
    }
    bool reached() const { return fReached.load(); }

private:
    std::mutex fLock;
    std::condition_variable fOpened;
    bool fOpen = false;
    std::atomic<bool> fReached{false};
};

// Makes the QCoreApplication of a test program that has none (timers, processes, events).
void ensureCoreApp();

// Polls until the condition holds (true) or a generous limit passes (false): for what other
// threads do in their own time.
bool eventually(const std::function<bool()>& condition, int limitMs = 10000);

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& data);
QByteArray sha256(const QByteArray& data);
// SHA-256 of [offset, offset+length) of a file; length -1 = to the end.
QByteArray sha256OfRange(const QString& path, qint64 offset, qint64 length = -1);

} // namespace testutil

// An oracle that is not installed fails the test under CI=true and skips it elsewhere.
#define VELLUM_REQUIRE_MUTAGEN() NEED_ORACLE(testutil::haveMutagen())
