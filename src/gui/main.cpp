/*
 * Starts the tag editor. It limits the allocator arenas, sets the application identity and the
 * Fusion style, and parses the optional folder argument. Before any file is opened it completes or
 * clears writes that were interrupted. It then starts the session, runs the main window and calls
 * session.finish() only after the window has been destroyed. SIGTERM and SIGINT write one byte to
 * a socket pair, and the event loop reads that byte and closes the window.
 */
#include "app/AppSession.h"
#include "app/MemoryLimits.h"
#include "gui/MainWindow.h"
#include "model/FileRewrite.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The two ends of the socket pair: the signal handler writes to [1] and the notifier reads [0].
// Both stay -1 until closeOnTerminate() succeeds.
int gSignalPipe[2] = {-1, -1};

void onTerminate(int) {
    const char byte = 1;
    // A signal handler does only this one write; the window is closed later from the event loop.
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT close the window like the user would, so the settings are still saved.
void closeOnTerminate(QWidget& window) {
    // When the socket pair cannot be made, no handlers are installed and the signals keep their
    // default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [notifier, &window] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &byte, 1);
        // Once the window is closing, further signals are ignored.
        notifier->setEnabled(false);
        window.close();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupts instead of failing them.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
} // namespace

int main(int argc, char** argv) {
    LimitAllocatorArenas();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vellumtone"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vellumtone"));
    QApplication::setApplicationVersion(QStringLiteral(VELLUM_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("vellumtone"));
    // Fusion draws every control the same way everywhere and takes the desktop's palette,
    // so a dark desktop gives a dark window.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Music tag editor"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("folder"),
                                 QStringLiteral("A folder (or a file in it) to open."),
                                 QStringLiteral("[folder]"));
    parser.process(app);

    const TAppFolders folders = TAppFolders::ForApplication();
    // Before any file is touched: complete or clear what interrupted writes left behind.
    TFileRewrite::SetJournalFolder(folders.stateFolder);
    const TFileRewrite::TRecoveryReport recovery = TFileRewrite::RecoverPendingWrites();
    for (const QString& line : recovery.completed + recovery.failed)
        std::fprintf(stderr, "vellumtone: %s\n", qPrintable(line));

    TAppSession session(folders);
    session.setStartFolder(TAppSession::StartFolderFromArgument(parser.positionalArguments().value(0)));
    session.start();

    int status = 0;
    {
        TMainWindow window(session);
        closeOnTerminate(window);
        window.showAsSaved();
        status = app.exec();
    }
    QString error;
    if (!session.finish(&error)) std::fprintf(stderr, "vellumtone: %s\n", qPrintable(error));
    return status;
}
