#include "probe/FileProbe.h"

#include "model/MetaData.h"
#include "model/NativeName.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void TFileProbe::reset() {
    fId3v1 = TId3v1Tag();
    fId3v2.Reset();
    fApe = TApeTag();
    fParser.reset();
    fKind = nullptr;
    fFileSize = -1;
    fStamp = {};
    fDate = 0;
    fBounds = {};
    fHeadTagsSize = 0;
    fHeadTagPastEnd = false;
    fTail = {};
    fKindFromContent = false;
    fRegular = false;
    fReadError.clear();
}

namespace {

// A read-only view of one open file for the readers. They ask for the size again and
// again and read small pieces at its start and end (tag headers and footers, atom and
// page headers), which through QFile meant a stat per size() and a seek plus a 16 KiB
// buffered read per piece. Here the size is taken once, small reads are served from a
// few cached windows, and large reads go straight to the file with one pread each.
class TFileWindow final : public QIODevice {
public:
    ~TFileWindow() override {
        if (fFd >= 0) ::close(fFd);
    }

    // Opens without blocking (a FIFO must not hang the reader); errno is kept on failure.
    bool OpenFile(const QString& path, struct stat& st) {
        const QByteArray name = NativeName(path);
        fFd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fFd < 0) return false;
        if (::fstat(fFd, &st) != 0) return false;
        fSize = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
        return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    qint64 size() const override { return fSize; }
    bool isSequential() const override { return false; }

protected:
    qint64 readData(char* data, qint64 maxlen) override {
        const qint64 at = pos();
        if (at < 0 || at >= fSize || maxlen <= 0) return 0;
        const qint64 n = std::min(maxlen, fSize - at);
        if (n > kWindow - kAlign) return readFile(at, data, n);
        const TWindow* w = find(at, n);
        if (!w) w = load(at);
        if (!w) return -1;
        const qint64 have = std::min<qint64>(n, w->start + w->data.size() - at);
        if (have <= 0) return 0;
        std::memcpy(data, w->data.constData() + (at - w->start), size_t(have));
        return have;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr qint64 kWindow = 8192;
    static constexpr qint64 kAlign = 512;
    static constexpr int kWindows = 4;

    struct TWindow {
        qint64 start = -1;
        QByteArray data;
        quint64 used = 0;
    };

    // Reads n bytes at offset (fewer only at the end of the file); -1 on a read error.
    qint64 readFile(qint64 offset, char* data, qint64 n) const {
        qint64 done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fFd, data + done, size_t(n - done), off_t(offset + done));
            if (got < 0) {
                if (errno == EINTR) continue;
                return done > 0 ? done : -1;
            }
            if (got == 0) break;
            done += got;
        }
        return done;
    }

    const TWindow* find(qint64 at, qint64 n) {
        for (TWindow& w : fWindows)
            if (w.start >= 0 && at >= w.start && at + n <= w.start + w.data.size()) {
                w.used = ++fClock;
                return &w;
            }
        return nullptr;
    }

    // A window around the position, kept inside the file so a footer read also brings
    // the bytes just before it (ID3v1 and APE footers sit next to each other).
    const TWindow* load(qint64 at) {
        TWindow* victim = &fWindows[0];
        for (TWindow& w : fWindows)
            if (w.used < victim->used) victim = &w;
        qint64 start = at & ~(kAlign - 1);
        if (start + kWindow > fSize) start = std::max<qint64>(0, fSize - kWindow);
        const qint64 len = std::min(kWindow, fSize - start);
        victim->data.resize(len);
        const qint64 got = readFile(start, victim->data.data(), len);
        if (got < 0) {
            victim->start = -1;
            return nullptr;
        }
        victim->data.resize(got);
        victim->start = start;
        victim->used = ++fClock;
        return victim;
    }

    int fFd = -1;
    qint64 fSize = 0;
    quint64 fClock = 0;
    std::array<TWindow, kWindows> fWindows;
};

} // namespace

void TFileProbe::LoadFromFile(const QString& fileName) {
    reset();
    TFileWindow file;
    struct stat st {};
    if (!file.OpenFile(fileName, st)) {
        // A missing file or a folder reads as nothing; a file we may not open keeps its name.
        const QByteArray name = NativeName(fileName);
        struct stat other {};
        if (::stat(name.constData(), &other) == 0 && !S_ISDIR(other.st_mode)) fFileName = fileName;
        return;
    }
    if (S_ISDIR(st.st_mode)) return;
    fFileName = fileName;
    fRegular = S_ISREG(st.st_mode);
    fFileSize = file.size();
    fStamp = TFileStamp::Of(st);
    // The modification time in whole milliseconds, as the file's info gives it.
    fDate = FileTimeToDays(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    // Too short to hold anything worth a look; the size is still known.
    if (fFileSize <= 8) return;
    fKind = KindOfPath(fileName);
    readContainers(file);
}

void TFileProbe::LoadFromStream(QIODevice& stream, const QString& kind) {
    reset();
    fKind = KindNamed(kind);
    fFileSize = stream.size();
    if (auto* file = qobject_cast<QFile*>(&stream)) {
        const QFileInfo info(*file);
        fDate = DateTimeToDays(info.lastModified());
        if (fFileName.isEmpty()) fFileName = file->fileName();
    }
    readContainers(stream);
}

namespace {

// Bytes of the ID3v2 tags one after the other from the start; 0 when there is none. A header
// whose size runs past the end of the file ends the run and sets *pastEnd.
qint64 consecutiveId3v2Size(QIODevice& stream, bool* pastEnd) {
    *pastEnd = false;
    qint64 at = 0;
    const qint64 size = stream.size();
    while (at + 10 <= size && stream.seek(at)) {
        const QByteArray h = stream.read(10);
        if (h.size() < 10 || !h.startsWith("ID3")) break;
        const auto b = [&h](int i) { return qint64(quint8(h[i])); };
        if ((b(6) | b(7) | b(8) | b(9)) & 0x80) break;
        const qint64 length = ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9)) + ((b(5) & 0x10) ? 20 : 10);
        if (at + length > size) {
            *pastEnd = true;
            break;
        }
        at += length;
    }
    return at;
}

} // namespace

void TFileProbe::readContainers(QIODevice& stream) {
    stream.seek(0);
    fId3v2.ReadFromFile(stream);
    // A damaged tag is shown as far as it could be read; writers refuse to touch it.
    fReadError = fId3v2.DamageReason();
    fBounds.AudioStart = fId3v2.IsValid() ? fId3v2.Size() : 0;
    fHeadTagsSize = consecutiveId3v2Size(stream, &fHeadTagPastEnd);

    // The content decides the kind when it plainly belongs to another one than the name says.
    if (fKind && stream.seek(fBounds.AudioStart)) {
        const TFileKind* byContent = KindOfContent(stream.read(16));
        if (byContent && byContent != fKind) {
            fKind = byContent;
            fKindFromContent = true;
        }
    }
    if (fKind && !fKind->HeadTailTags) {
        // Tags of other formats are not looked for inside MP4 and ASF files.
        fId3v2.Reset();
        fBounds = {};
        fHeadTagsSize = 0;
        fHeadTagPastEnd = false;
        fTail.FileSize = fFileSize;
        fTail.TailStart = fFileSize;
    } else {
        fId3v1.Read(stream);
        // After the ID3v2 tag: an APE tag reaching into it is damaged.
        fApe.Read(stream, fHeadTagsSize);
        fTail = fApe.Layout();
        fBounds.TailSize = fFileSize - fTail.TailStart;
    }

    if (!fKind) return;
    stream.seek(0);
    fParser = fKind->MakeParser();
    fParser->Read(stream, fBounds);
}

QString FileUseProblem(const QString& path) {
    struct stat st {};
    if (::stat(NativeName(path).constData(), &st) != 0) return SystemErrorText(errno);
    if (S_ISDIR(st.st_mode)) return QStringLiteral("is a folder");
    if (!S_ISREG(st.st_mode)) return QStringLiteral("is not a regular file");
    return {};
}

bool HoldsMusic(const QString& path) {
    // Not waiting on a FIFO that someone put in the file's place.
    const int fd = ::open(NativeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    if (file.peek(3) == "ID3") return true;
    // Read as MPEG audio, the one kind without a signature: another kind's signature turns the
    // probe to that kind.
    TFileProbe probe;
    probe.LoadFromStream(file, QStringLiteral("mp3"));
    return probe.KindFromContent() || (probe.Parser() && probe.Parser()->IsValid());
}

bool TFileProbe::LoadForWriting(const QString& fileName, QString* why) {
    auto refuse = [why, &fileName](const QString& text) {
        if (why) *why = QStringLiteral("%1: %2").arg(fileName, text);
        return false;
    };
    if (const QString problem = FileUseProblem(fileName); !problem.isEmpty()) return refuse(problem);
    LoadFromFile(fileName);
    if (fFileSize < 0) return refuse(QStringLiteral("cannot be opened"));
    if (!KindOfPath(fileName)) return refuse(QStringLiteral("is not a music file type that takes tags"));
    if (!fKind || !fParser || !fParser->IsValid())
        return refuse(QStringLiteral("does not hold %1 audio; it was left as it is")
                          .arg(QString::fromLatin1(KindOfPath(fileName)->Name).toUpper()));
    if (fHeadTagPastEnd)
        return refuse(
            QStringLiteral("its ID3v2 tag claims more bytes than the file holds; it was left as it is"));
    return true;
}

QByteArray TFileProbe::ReadRange(qint64 offset, qint64 length) const {
    QFile f;
    if (length <= 0 || !OpenNative(f, fFileName, QIODevice::ReadOnly) || !f.seek(offset)) return {};
    return f.read(length);
}

const TTagContainer* TFileProbe::OwnTag() const {
    if (!fParser || !fParser->IsValid() || !fParser->HasOwnTag()) return nullptr;
    return const_cast<TFormatParser*>(fParser.get())->OwnTag();
}

std::optional<TAudioProperties> TFileProbe::Properties() const {
    if (!fParser) return std::nullopt;
    return fParser->Properties(fFileSize);
}
