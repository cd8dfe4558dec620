#pragma once
// Shared pieces of the widget tests: one offscreen application, settings folders inside a
// scratch folder, waiting with a deadline, and where screenshots go.

#include "app/AppFolders.h"
#include "app/AppSession.h"
#include "common/TestUtil.h"
#include "filelist/RecordList.h"

#include <QApplication>
#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>

class QModelIndex;
class QWidget;
class TFileListModel;
class TFileListView;
class TMainWindow;

namespace guitest {

// The application (created once, offscreen unless a platform is set, Fusion style like
// the program).
QApplication& application();

// Settings, scripts and language folders for a session inside a scratch folder.
TAppFolders foldersIn(const testutil::ScratchDir& dir);

// A started session with its folders inside a scratch folder, finished when it goes.
struct Session {
    explicit Session(const testutil::ScratchDir& dir);
    ~Session();
    TAppSession app;
};

// Processes events until done() holds or the time is up; returns done().
bool waitFor(const std::function<bool()>& done, int timeoutMs = 60000);

// Screenshots go to $VELLUM_ARTIFACT_DIR, else to "artifacts" beside the test program
// (the build's tests/artifacts/).
QString artifactPath(const QString& name);

// A left click at a point of a widget, delivered like a real one.
void click(QWidget* widget, const QPoint& pos);
// A key press and release sent to a widget.
void pressKey(QWidget* widget, int key);

// The group rows of the list, in display order.
QList<QModelIndex> groupRows(const TFileListModel& model);

// Whether a group row's label runs from the leftmost shown column to the end of the last.
bool labelSpansRow(const TFileListView* view, const QModelIndex& group);

// A window over copies of fixtures in the folder "music" of a scratch folder, read and shown.
struct MusicWindow {
    explicit MusicWindow(const QStringList& fixtures, QSize size = QSize(1200, 720));
    ~MusicWindow();
    // Opens a folder and waits for the scan to end.
    void open(const QString& folder);
    // Selects the files' rows as a click and ctrl-clicks do (the first one replaces the
    // selection and becomes the current row).
    void select(const QStringList& paths);
    // No operation runs.
    bool idle() const;

    testutil::ScratchDir dir;
    Session session{dir};
    TRecordList list;
    std::unique_ptr<TMainWindow> window;
    QStringList files;
};

} // namespace guitest
