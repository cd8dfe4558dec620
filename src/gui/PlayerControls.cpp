/*
 * Builds the player side of the window and ties it to the file list. The constructor creates the
 * play list over the record list, the player on the engine and that list, the desktop media
 * service and the bar, then routes the player's signals to the model's playing row and its
 * failures to the status line. It also routes the commands' filesLeaving to a stop and the media
 * keys to the player. The destructor releases the service and the player before the engine they
 * point at.
 */
#include "gui/PlayerControls.h"

#include "app/Language.h"
#include "app/Settings.h"
#include "gui/FileListModel.h"
#include "gui/FileListView.h"
#include "gui/ListFileCommands.h"
#include "gui/PlayerBar.h"
#include "model/NativeName.h"
#include "player/MprisService.h"
#include "player/PlayList.h"
#include "player/PlaybackEngine.h"
#include "player/Player.h"

#include <QAction>
#include <QDBusConnection>
#include <QMainWindow>
#include <QShortcut>
#include <QStatusBar>

// fEngine, fPlayList and fPlayer are declared in this order, so the engine has already been moved
// in when fPlayer receives fEngine.get(); a null engine is passed on as null.
TPlayerControls::TPlayerControls(std::unique_ptr<TPlaybackEngine> engine, TRecordList& list,
                                 TSettings& settings, TFileListModel& model, TFileListView& view,
                                 TListFileCommands& commands, QMainWindow& window, bool mprisOnDesktopBus)
    : QObject(&window), fList(list), fModel(model), fView(view), fCommands(commands), fWindow(window),
      fEngine(std::move(engine)), fPlayList(std::make_unique<TRecordPlayList>(list)),
      fPlayer(std::make_unique<TPlayer>(fEngine.get(), &settings)) {
    fPlayer->setPlayList(fPlayList.get());
    // Off the desktop bus, the service receives a connection looked up by a fixed name, which this
    // constructor never opens.
    fMpris =
        mprisOnDesktopBus
            ? std::make_unique<TMprisService>(*fPlayer)
            : std::make_unique<TMprisService>(*fPlayer, QDBusConnection(QStringLiteral("vellumtone-no-bus")));
    fBar = new TPlayerBar(*fPlayer, &window);
    // The bar's anySelected() asks this probe, so the play button and the media keys see whether
    // the list commands currently have any selected record.
    fBar->setSelectionProbe([this] { return !fCommands.selectedRecords().isEmpty(); });

    fPlayAction = new QAction(this);
    // The list menu's Play takes its enabled state from hasSound() once, here at construction.
    fPlayAction->setEnabled(fPlayer->hasSound());
    connect(fPlayAction, &QAction::triggered, this, &TPlayerControls::playFocused);

    // Both signals re-read playingPath(), so the model marks the row of whatever path the player
    // reports after a state change or a new track.
    const auto showPlayingRow = [this] { fModel.setPlayingPath(fPlayer->playingPath()); };
    connect(fPlayer.get(), &TPlayer::stateChanged, this, showPlayingRow);
    connect(fPlayer.get(), &TPlayer::trackChanged, this, showPlayingRow);
    connect(fPlayer.get(), &TPlayer::playFailed, this, &TPlayerControls::playFailed);
    connect(fBar, &TPlayerBar::showPlayingRequested, this, &TPlayerControls::showPlaying);
    connect(&fCommands, &TListFileCommands::filesLeaving, fPlayer.get(), &TPlayer::stopIfPlayingAny);
    connect(fMpris.get(), &TMprisService::raiseRequested, this, [this] {
        fWindow.raise();
        fWindow.activateWindow();
    });

    // The media keys while the window has the focus.
    for (const Qt::Key key :
         {Qt::Key_MediaTogglePlayPause, Qt::Key_MediaPlay, Qt::Key_MediaPause, Qt::Key_MediaStop,
          Qt::Key_Stop, Qt::Key_MediaPrevious, Qt::Key_Back, Qt::Key_MediaNext, Qt::Key_Forward}) {
        // One window-wide shortcut per key; the player decides what each key does from the key and
        // whether the list has a selection at that moment.
        auto* shortcut = new QShortcut(QKeySequence(key), &window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this,
                [this, key] { fPlayer->handleMediaKey(key, fBar->anySelected()); });
    }
}

// The engine goes last: the player and the desktop's controls still point at it.
TPlayerControls::~TPlayerControls() {
    fMpris.reset();
    fPlayer.reset();
    fEngine.reset();
}

void TPlayerControls::applyLanguage(const TLanguage& lang) {
    fBar->applyLanguage(lang);
    fPlayAction->setText(lang.text(QStringLiteral("mnu_filelist_Play")));
    // Kept for playFailed; until applyLanguage runs it is an empty string.
    fFailedText = lang.text(QStringLiteral("msg_play_failed"));
}

void TPlayerControls::playFocused() {
    const int record = fCommands.focusedRecord();
    // A negative index means no record has the focus, and nothing is started.
    if (record < 0) return;
    fPlayer->playIndexOf(record);
}

void TPlayerControls::showPlaying() {
    const QString path = fPlayer->track().Path;
    if (path.isEmpty()) return;
    // A path that is not in the list, or a record without a row in the model, gives an invalid
    // index and the view is left as it is.
    const QModelIndex index = fModel.indexOfRecord(fList.IndexOfName(path));
    if (!index.isValid()) return;
    fView.scrollTo(index);
    fView.setCurrentIndex(index);
}

void TPlayerControls::playFailed(const QString& path, const QString& reason) {
    const QString text = TLanguage::FormatText(fFailedText, {DisplayName(FileNameOf(path)), reason});
    // The folder is stripped from the path, and the message stays for 10000 ms, ten seconds.
    fWindow.statusBar()->showMessage(text, 10000);
}
