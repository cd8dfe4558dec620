#pragma once
// The player in the window: owns the engine, the player, its strip of controls and its
// place on the desktop's media controls, and ties them to the file list: the list menu's
// Play, the playing row drawn differently, the media keys while the window has the focus,
// a stop before the playing file is moved, trashed or removed, and a message in the status
// line when a file cannot be played.

#include <QObject>
#include <QString>
#include <memory>

class QAction;
class QMainWindow;
class TFileListModel;
class TFileListView;
class TLanguage;
class TListFileCommands;
class TMprisService;
class TPlaybackEngine;
class TPlayer;
class TPlayerBar;
class TRecordList;
class TRecordPlayList;
class TSettings;

class TPlayerControls : public QObject {
    Q_OBJECT
public:
    // engine: null when sound is off (nothing is played, the controls are disabled).
    // mprisOnDesktopBus: register on the desktop's session bus (off in tests).
    TPlayerControls(std::unique_ptr<TPlaybackEngine> engine, TRecordList& list, TSettings& settings,
                    TFileListModel& model, TFileListView& view, TListFileCommands& commands,
                    QMainWindow& window, bool mprisOnDesktopBus = true);
    ~TPlayerControls() override;

    void applyLanguage(const TLanguage& lang);

    TPlayer& player() const { return *fPlayer; }
    TPlayerBar* bar() const { return fBar; }
    QAction* playAction() const { return fPlayAction; }
    TMprisService* mpris() const { return fMpris.get(); }

    // Plays the focused file of the list (the list menu's Play).
    void playFocused();
    // Scrolls the list to the playing file and makes it current.
    void showPlaying();

private:
    void playFailed(const QString& path, const QString& reason);

    TRecordList& fList;
    TFileListModel& fModel;
    TFileListView& fView;
    TListFileCommands& fCommands;
    QMainWindow& fWindow;
    std::unique_ptr<TPlaybackEngine> fEngine;
    std::unique_ptr<TRecordPlayList> fPlayList;
    std::unique_ptr<TPlayer> fPlayer;
    std::unique_ptr<TMprisService> fMpris;
    TPlayerBar* fBar = nullptr;
    QAction* fPlayAction = nullptr;
    QString fFailedText; // "%s: %s" of the language
};
