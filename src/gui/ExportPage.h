#pragma once
// The export page: the export scripts with their notes and structure, the chosen script's
// output settings (changeable for this session), Export with progress and Cancel, and a
// button that opens the document written. The logic is TExportChoice and RunExport; this
// page shows them and forwards what the user does.

#include "export/ExportChoice.h"
#include "export/ExportRun.h"

#include <QDialog>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeWidget;
class QPushButton;
class TLanguage;
class TOperation;
class TOperationStatus;

class TExportPage : public QDialog {
    Q_OBJECT
public:
    explicit TExportPage(TOperation& operation, QWidget* parent = nullptr);
    // An export still running is cancelled and waited for (what it finished stays).
    ~TExportPage() override;

    // Reads the scripts again (at start and whenever the scripts folder changes).
    void setScriptsFolder(const QString& folder);
    // Where the files to export come from (the list's selected files in display order) and
    // the folder open in the list; asked at each Export.
    void setSource(std::function<std::vector<TMetaData>()> records, std::function<QString()> workFolder);
    // Group in natural order (the list's setting).
    void setNatural(bool natural) { fNatural = natural; }
    // Applied to each output file's path (the transforms of file names); none by default.
    void setFileNameTransform(std::function<QString(const QString&)> transform) {
        fTransform = std::move(transform);
    }
    void applyLanguage(const TLanguage& language);

    bool selectScript(const QString& name);
    QString selectedScript() const { return fChoice.CurrentName(); }
    const TExportChoice& choice() const { return fChoice; }

    // Runs the chosen script over the source's files in the background; false when it could
    // not start (nothing chosen, no files, another operation running).
    bool startExport();
    const TExportResult& lastResult() const { return fResult; }

    // One row per script: its name and its notes.
    QTreeWidget* scriptList() const { return fScripts; }
    QListWidget* structureList() const { return fStructure; }
    QComboBox* encodingBox() const { return fEncoding; }
    QCheckBox* bomBox() const { return fBom; }
    QCheckBox* relativeBox() const { return fRelative; }
    QCheckBox* htmlBox() const { return fHtml; }
    QLineEdit* fileNameBox() const { return fFileName; }
    QPushButton* exportButton() const { return fExport; }
    QPushButton* openButton() const { return fOpen; }
    QPushButton* editButton() const { return fEdit; }
    QLabel* resultLabel() const { return fResultLabel; }
    QLabel* outputPreviewLabel() const { return fOutputPreview; }

signals:
    // The chosen script changed (the window remembers it in the settings).
    void scriptChosen(const QString& name);
    void exportFinished();

private:
    void fillScripts();
    void scriptRowChanged();
    void showSettings();
    void settingsEdited();
    void finishExport();
    void openResult();
    void editScript();
    void updateButtons();
    void updateOutputPreview();

    TOperation& fOperation;
    TExportChoice fChoice;
    TExportResult fResult;
    std::function<std::vector<TMetaData>()> fRecords;
    std::function<QString()> fWorkFolder;
    std::function<QString(const QString&)> fTransform;
    bool fNatural = true;
    bool fFilling = false;
    bool fRunning = false; // an export of this page runs on the operation
    QTreeWidget* fScripts = nullptr;
    QListWidget* fStructure = nullptr;
    QLabel* fScriptsLabel = nullptr;
    QLabel* fStructureLabel = nullptr;
    QLabel* fEncodingLabel = nullptr;
    QLabel* fFileNameLabel = nullptr;
    QComboBox* fEncoding = nullptr;
    QCheckBox* fBom = nullptr;
    QCheckBox* fRelative = nullptr;
    QCheckBox* fHtml = nullptr;
    QLineEdit* fFileName = nullptr;
    QPushButton* fEdit = nullptr;
    QPushButton* fExport = nullptr;
    QPushButton* fOpen = nullptr;
    QLabel* fResultLabel = nullptr;
    QLabel* fOutputPreview = nullptr;
    QLabel* fError = nullptr;
    TOperationStatus* fStatus = nullptr;
    QString fNoFileText;
    QString fDoneText;
};

// Asks for a playlist file (M3U8, M3U or PLS by the chosen filter, the extension added unless
// the name has it) starting in folder, and saves the records in their order. Returns what
// happened in a sentence for the status line; empty when the user cancelled.
QString SavePlaylistWithDialog(QWidget* parent, const std::vector<TMetaData>& records, const QString& folder);
