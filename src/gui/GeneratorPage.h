#pragma once
// The generator page: three modes (file name to tag, tag mixer, text file to tag) with their
// pattern boxes, "Leave"/"Overwrite", a live preview of what the pattern takes out of the
// focused file, and Preview / Generate filling the results list. A real run keeps each file's
// tags in the undo journal and runs as the window's operation, so Cancel stops it between
// files. The CUE import shares the results list and the write step.

#include "processing/Generator.h"

#include <QStringList>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class TOperation;
class TPlaceholderPicker;
class TLanguage;
class TSettings;

class TGeneratorPage : public QWidget {
    Q_OBJECT
public:
    TGeneratorPage(TOperation& operation, QWidget* parent = nullptr);

    // The selected files in list order; the first is the focused one the live preview uses.
    void setFiles(const QStringList& files);
    const QStringList& files() const { return fFiles; }

    // Captions and hints from the language file (the built-in English ones stay where it has none).
    void applyLanguage(const TLanguage& lang);

    // The mode, patterns, their histories and "Existing values" as the settings keep them.
    void loadSettings(const TSettings& settings);
    void storeSettings(TSettings& settings) const;

    void setMode(TGeneratorMode mode);
    TGeneratorMode mode() const;
    // The options the controls describe (the text file's lines are read on a run).
    TGeneratorOptions options() const;

    // Preview (write false) or Generate. False when nothing was run (no files, another
    // operation running, the text file unreadable: problem() says why).
    bool run(bool write);
    // Reads a CUE sheet and gives its tracks to the files (write false: preview only).
    bool importCue(const QString& sheet, bool write);
    const TGeneratorReport& lastReport() const { return fReport; }
    QString problem() const { return fProblem; }

    QComboBox* patternBox() const { return fPattern; }
    QComboBox* mixSourceBox() const { return fMixSource; }
    QComboBox* mixDestinationBox() const { return fMixDestination; }
    QComboBox* linePatternBox() const { return fLinePattern; }
    QLineEdit* textFileEdit() const { return fTextFile; }
    QSpinBox* skipBox() const { return fSkip; }
    QComboBox* existingBox() const { return fExisting; }
    QTreeWidget* livePreview() const { return fLive; }
    QTreeWidget* resultsList() const { return fResults; }
    QPushButton* previewButton() const { return fPreviewButton; }
    QPushButton* generateButton() const { return fGenerateButton; }
    QLabel* summaryLabel() const { return fSummary; }
    TPlaceholderPicker* picker() const { return fPicker; }

    // How the text file is chosen (default: a file dialog); empty is no choice.
    using TFileChooser = std::function<QString(const QString& start)>;
    void setTextFileChooser(TFileChooser chooser) { fChooseTextFile = std::move(chooser); }

    // Where the undo journal of real runs lives (default: the one of the window and the CLI).
    void setUndoFolder(const QString& folder) { fUndoFolder = folder; }
    QString undoFolder() const { return fUndoFolder; }

signals:
    // A real run wrote these files: their records should be read again.
    void filesWritten(const QStringList& files);

private:
    void updateLivePreview();
    void showReport();
    bool runBatch(const QString& title, bool write,
                  const std::function<TGeneratorReport(const TBatchHooks&)>& work);
    static void remember(QComboBox* box);

    TOperation& fOperation;
    QStringList fFiles;
    TGeneratorReport fReport;
    QString fProblem;
    QButtonGroup* fModes = nullptr;
    QStackedWidget* fPanels = nullptr;
    QComboBox* fPattern = nullptr;
    QComboBox* fMixSource = nullptr;
    QComboBox* fMixDestination = nullptr;
    QComboBox* fLinePattern = nullptr;
    QLineEdit* fTextFile = nullptr;
    QSpinBox* fSkip = nullptr;
    QComboBox* fExisting = nullptr;
    QTreeWidget* fLive = nullptr;
    QTreeWidget* fResults = nullptr;
    QPushButton* fPreviewButton = nullptr;
    QPushButton* fGenerateButton = nullptr;
    QLabel* fSummary = nullptr;
    TPlaceholderPicker* fPicker = nullptr;
    QString fFillCaption;    // the run button in file-name mode
    QString fExecuteCaption; // in the mixer and text-file modes
    TFileChooser fChooseTextFile;
    QString fUndoFolder;
};
