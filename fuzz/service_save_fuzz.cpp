// The write path on damaged files: the input becomes a music file, is read, gets a new title
// and (but in the ID3v1 mode) a custom key, is saved and read back. The first input byte
// chooses the file name's extension (byte % 11) and the write mode (byte / 11 % 7); the rest
// is the file. Aborts when a save claims success but the title is not in the file, when a
// refused save changed the file, when a save grows the file far beyond its new tag, or when
// a save leaves anything behind beside the file. Set TMPDIR to a RAM disk: every input is
// written twice. VELLUM_FUZZ_VERBOSE=1 prints each save's outcome.
#include "model/MetaData.h"
#include "probe/FileKinds.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const char* const kExtensions[] = {"mp3", "flac", "ogg", "m4a", "wma", "ape",
                                   "mpc", "wv",   "ofr", "tta", "aac"};
constexpr int kExtensionCount = int(sizeof(kExtensions) / sizeof(kExtensions[0]));
constexpr int kWriteModes = 7;
// What the new title and mood may add, with the padding a writer leaves for later edits.
constexpr qint64 kMaxGrowth = 64 * 1024;

const QString kTitle = QStringLiteral("Fuzzed title");
const QString kMood = QStringLiteral("Fuzzed mood");

QString gFolder;

[[noreturn]] void finding(const char* what, const QString& path) {
    std::fprintf(stderr, "FINDING: %s (%s)\n", what, qPrintable(path));
    std::abort();
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The title as any of the read modes shows it: the save may have written only one container.
bool titleReadBack(const QString& path) {
    for (int mode : {rmID3v2, rmAPE, rmID3v1}) {
        SetReadMode(mode);
        if (ReadMetaData(path).GetField(QStringLiteral("TITLE")) == kTitle) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFolder = QDir::tempPath() + QStringLiteral("/vellum-save-fuzz-%1").arg(::getpid());
    if (!QDir().mkpath(gFolder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(gFolder));
        std::exit(1);
    }
    // Each forked job has a folder of its own; it goes when the job ends normally (after a
    // finding it stays, with the input that caused it).
    std::atexit([] { QDir(gFolder).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const QString ext = QString::fromLatin1(kExtensions[data[0] % kExtensionCount]);
    const int writeMode = data[0] / kExtensionCount % kWriteModes;
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString path = gFolder + QStringLiteral("/input.") + ext;
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(input) != input.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
    }

    SetReadMode(rmID3v2);
    TMetaData record = ReadMetaData(path);
    record.SetField(QStringLiteral("TITLE"), kTitle);
    // ID3v1 has no field for a custom key: that save would always be refused.
    if (writeMode != wmID3v1) record.SetField(QStringLiteral("MOOD"), kMood);
    QString error;
    const bool saved = SaveMetaData(path, kSaveNormal, record, false, true, &error, writeMode);

    static const bool verbose = qEnvironmentVariableIsSet("VELLUM_FUZZ_VERBOSE");
    if (verbose)
        std::fprintf(stderr, "%s mode %d: %s\n", qPrintable(ext), writeMode,
                     saved ? "saved" : qPrintable(QStringLiteral("refused: ") + error));
    if (saved) {
        if (!titleReadBack(path)) finding("saved, but the new title is not read back", path);
        if (QFileInfo(path).size() > input.size() + kMaxGrowth)
            finding("saved, but the file grew too much", path);
    } else if (contentOf(path) != input) {
        finding("refused, but the file changed", path);
    }
    const QStringList left = QDir(gFolder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    if (left != QStringList{QStringLiteral("input.") + ext}) finding("files left beside the saved one", path);
    QFile::remove(path);
    return 0;
}
