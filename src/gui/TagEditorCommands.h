#pragma once
// The tag editor's commands in the window: showing the merge of the selection, Save (with
// autonumbering), Remove, TAG Copy / Cut / Paste and the picture box. Writes run as the
// window's one operation on a worker thread, each file's tags kept in the undo journal before
// it is written; the list's rows are read again afterwards.

#include "service/TagEditor.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QMenu;
class QWidget;
class TFileListModel;
class TFileListView;
class TOperation;
class TRecordList;
class TTagEditorPage;

class TTagEditorCommands : public QObject {
    Q_OBJECT
public:
    TTagEditorCommands(TRecordList& list, TFileListModel& model, TFileListView& view, TOperation& operation,
                       TTagEditorPage& page, const QString& journalFolder, QWidget* window);
    ~TTagEditorCommands() override;

    void setNumberFormats(const QString& track, const QString& disc);
    // How Autonumbering numbers several files: true each group (folder) from 1, false one count
    // over the selection; empty: cancelled. Default asks the user.
    using TNumberingChoice = std::function<std::optional<bool>()>;
    void setNumberingChoice(TNumberingChoice choice) { fChoice = std::move(choice); }
    // The picture file the picture box inserts (default: the file dialog).
    using TPictureChooser = std::function<QString()>;
    void setPictureChooser(TPictureChooser chooser) { fChoosePicture = std::move(chooser); }

    QAction* copyAction() const { return fCopy; }
    QAction* cutAction() const { return fCut; }
    QAction* pasteAction() const { return fPaste; }
    QAction* insertCoverAction() const { return fInsertCover; }
    // "Read tags from": ID3v1, ID3v2 or APE for MP3 and the other files with several tags;
    // choosing one reads the selection again under it.
    QMenu* readMenu() const { return fReadMenu; }
    void setReadMode(int mode);
    QAction* extractCoverAction() const { return fExtractCover; }
    // The cover name template of the two batch commands (settings: CoverName).
    void setCoverTemplate(const QString& templateText) { fCoverTemplate = templateText; }
    // Asks whether existing covers (insert) or picture files (extract) are replaced: true yes,
    // false only the missing ones, empty cancels. Default asks the user.
    using TReplaceChoice = std::function<std::optional<bool>(const QString& title, const QString& name)>;
    void setReplaceChoice(TReplaceChoice choice) { fReplaceChoice = std::move(choice); }
    // The batch commands: every selected file, as the operation.
    void insertCovers();
    void extractCovers();

    // Shows the selection in the editor.
    void selectionChanged();
    void save(bool autonumber = false);
    void removeTags();
    void copyTags();
    void cutTags();
    void pasteTags();
    void insertPicture(const QString& file);

    bool isRunning() const { return fRunning; }
    const TEditorState& state() const { return fState; }
    const QList<TMetaData>& tagClipboard() const { return fClipboard; }
    // Files whose last write failed, and why.
    const QStringList& failures() const { return fFailures; }

signals:
    void listChanged();
    void finished();

private:
    QList<int> selectedRecords() const;
    // Runs work over the selected files as one journalled operation; work returns false with
    // a reason for a file that failed.
    void runOverSelection(const QString& title, const QString& description,
                          std::function<bool(int position, const QString& path, QString* error)> work);

    TRecordList& fList;
    TFileListModel& fModel;
    TFileListView& fView;
    TOperation& fOperation;
    TTagEditorPage& fPage;
    QString fJournalFolder;
    QPointer<QWidget> fWindow;
    TEditorState fState;
    TMergedFields fMerged;
    QString fTrackFormat = QStringLiteral("%.2d");
    QString fDiscFormat = QStringLiteral("%d");
    TNumberingChoice fChoice;
    TPictureChooser fChoosePicture;
    QAction* fCopy = nullptr;
    QAction* fCut = nullptr;
    QAction* fPaste = nullptr;
    QAction* fInsertCover = nullptr;
    QAction* fExtractCover = nullptr;
    QString fCoverTemplate = QStringLiteral("cover");
    TReplaceChoice fReplaceChoice;
    QMenu* fReadMenu = nullptr;
    TEmbeddedArt fShownPicture; // what the picture box shows (copy, view)
    QList<TMetaData> fClipboard;
    QStringList fFailures;
    int fShownRecord = -1; // the single file shown, for the counting track box
    bool fRunning = false;
};
