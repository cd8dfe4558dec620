/*
 * Implements the shared test helpers: path builders over folder macros fixed at build time, a
 * scratch folder, a blocking child-process runner, JSON-lines parsing, file and hash helpers, an
 * environment override and a polling wait. Every reference-tool probe and every CLI test goes
 * through run(), which reports problems through its result fields instead of failing. Helpers
 * record failures with ADD_FAILURE or EXPECT_EQ, so the calling test keeps running. The oracle
 * probes cache their answer in function statics, so each tool is launched at most once per test
 * program, while the CI failure is recorded again on every call.
 */
#include "common/TestUtil.h"

#include <QElapsedTimer>
#include <QThread>

#include <QCoreApplication>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

namespace testutil {

namespace {
// A test file that is not there fails the test with its name, instead of a reader quietly
// finding nothing (or a crash further on).
QString existing(const QString& path) {
    // ADD_FAILURE is non-fatal and the path is still returned, so the test goes on and reports the
    // name of the file it lacked.
    if (!QFileInfo::exists(path)) ADD_FAILURE() << "Missing test file: " << path.toStdString();
    return path;
}
} // namespace

QString fixturePath(const QString& name) {
    return existing(QStringLiteral(VELLUM_FIXTURE_DIR "/") + name);
}
// No existence check, because these paths are for tests that expect a read to fail.
QString missingPath(const QString& name) {
    return QStringLiteral(VELLUM_FIXTURE_DIR "/") + name;
}
QString testDataPath(const QString& name) {
    return QStringLiteral(VELLUM_TESTDATA_DIR "/") + name;
}
QString corpusPath(const QString& name) {
    return existing(QStringLiteral(VELLUM_CORPUS_DIR "/") + name);
}
QString cliPath() {
    return QStringLiteral(VELLUM_CLI_PATH);
}

QStringList corpusFiles() {
    QStringList result;
    const QDir dir(QStringLiteral(VELLUM_CORPUS_DIR));
    // Sorted by name, so the file order is the same on every run and output can be matched to
    // files by index.
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files, QDir::Name))
        if (fi.fileName() != QLatin1String("README.md")) result << fi.absoluteFilePath();
    if (result.isEmpty()) ADD_FAILURE() << "No corpus files in " VELLUM_CORPUS_DIR;
    return result;
}

ScratchDir::ScratchDir() : fDir(std::make_unique<QTemporaryDir>()) {}

QString ScratchDir::path(const QString& name) const {
    // An empty name returns the folder itself.
    return name.isEmpty() ? fDir->path() : fDir->filePath(name);
}

QString ScratchDir::copy(const QString& source, const QString& asName) const {
    const QString target = path(asName.isEmpty() ? QFileInfo(source).fileName() : asName);
    // An earlier copy is removed first, because QFile::copy does not overwrite an existing target.
    QFile::remove(target);
    if (!QFile::copy(source, target)) return {};
    // A copy keeps the source's permissions, so owner write is added; otherwise a read-only
    // fixture would make every write by a test fail.
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    return target;
}

ProcessResult run(const QString& program, const QStringList& args, int timeoutMs) {
    ProcessResult r;
    QProcess p;
    p.start(program, args);
    // A program that cannot be started leaves started false and exitCode -1.
    if (!p.waitForStarted(10000)) return r;
    r.started = true;
    // Closing stdin gives a child that reads input end-of-file instead of a wait until the
    // timeout.
    p.closeWriteChannel();
    // On timeout the child is killed and reaped; the result keeps started true, with exitCode -1
    // and no output.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash maps to -1, so it can never match an expected 0, 1 or 2.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

ProcessResult python(const QString& code, const QStringList& args) {
    return run(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), code} + args);
}

bool oraclesRequired() {
    // Only the value "true", in any case, counts; "1" or "yes" do not.
    return qEnvironmentVariable("CI").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

bool oracleCheck(bool available, const char* name) {
    if (!available && oraclesRequired())
        ADD_FAILURE() << name << " is not installed, and CI=true needs every reference reader "
                      << "(scripts/install-deps.sh test installs them)";
    return available;
}

bool haveMutagen() {
    // The tool runs once per program, but oracleCheck still runs on each call, so every guarded
    // check under CI=true records its own failure.
    static const bool have = python(QStringLiteral("import mutagen")).exitCode == 0;
    return oracleCheck(have, "mutagen (python3-mutagen)");
}

bool haveFfprobe() {
    static const bool have = run(QStringLiteral("ffprobe"), {QStringLiteral("-version")}).exitCode == 0;
    return oracleCheck(have, "ffprobe (ffmpeg)");
}

QList<QJsonObject> jsonLines(const QByteArray& out) {
    QList<QJsonObject> objects;
    for (const QByteArray& line : out.split('\n')) {
        // Blank lines are skipped, including the empty piece after the final newline.
        if (line.trimmed().isEmpty()) continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // A line that fails to parse still adds an empty object, so the count still matches the
        // number of non-blank lines.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        objects << doc.object();
    }
    return objects;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    // A short write counts as failure, as does a failed open.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray sha256OfRange(const QString& path, qint64 offset, qint64 length) {
    QFile f(path);
    // On an open or seek failure this returns an empty array, not the hash of no bytes.
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset)) return {};
    return sha256(length < 0 ? f.readAll() : f.read(length));
}

} // namespace testutil

namespace testutil {
// fWasSet is kept apart from fOld because qgetenv returns an empty value both for an unset
// variable and for one set to empty.
ScopedEnv::ScopedEnv(const char* name, const QString& value)
    : fName(name), fOld(qgetenv(name)), fWasSet(qEnvironmentVariableIsSet(name)) {
    // A null QString removes the variable; an empty but non-null one sets it to the empty string.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, QFile::encodeName(value));
}

// Restores the exact earlier state; two guards on the same name must end in reverse order of
// creation for this to hold.
ScopedEnv::~ScopedEnv() {
    if (fWasSet)
        qputenv(fName, fOld);
    else
        qunsetenv(fName);
}
void ensureCoreApp() {
    if (QCoreApplication::instance()) return;
    // These are static because QCoreApplication keeps references to argc and argv for as long as
    // it lives.
    static int argc = 1;
    static char name[] = "vellumtone-test";
    static char* argv[] = {name, nullptr};
    // Never deleted, so the application lives until the process exits.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

// The condition is tested before the clock, so one already true returns at once; it polls every 2
// ms and processes no events of this thread, so it only suits work done by other threads.
bool eventually(const std::function<bool()>& condition, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > limitMs) return false;
        QThread::msleep(2);
    }
    return true;
}

} // namespace testutil
