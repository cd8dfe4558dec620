#pragma once
// The renamer's page: the pattern box with its history and placeholder picker, the live
// preview of the focused file's new name, the companion, restructure and trim options, the
// Preview and Rename buttons, and the results list that both fill. The page only shows and
// forwards: planning and running live in renamer/ (RenamePlan, RenameRun, RenameResults).

#include "renamer/RenamePlan.h"
#include "renamer/RenameResults.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class TPatternPreview;
class TPlaceholderPicker;
class TSettings;

class TRenamerPage : public QWidget {
    Q_OBJECT
public:
    explicit TRenamerPage(QWidget* parent = nullptr);

    // The boxes from the settings, and back.
    void load(const TSettings& settings);
    void store(TSettings& settings) const;

    // What the boxes say.
    TRenameOptions options() const;
    QString pattern() const;
    void setPattern(const QString& pattern);
    void setRestructure(bool on, const QString& destination = {});

    // The focused file whose new name the preview under the pattern box shows.
    void setRecordSource(std::function<const TMetaData*()> source);
    void refreshPreview();
    QString previewText() const;

    // Fills the results list; preview: rows that would simply move show no status.
    void showResults(const QList<TResultLine>& lines);
    const QList<TResultLine>& results() const { return fLines; }
    QTreeWidget* resultsView() const { return fResults; }
    QPushButton* previewButton() const { return fPreview; }
    QPushButton* renameButton() const { return fRename; }
    // Enabled while nothing else runs and files are selected.
    void setCommandsEnabled(bool enabled);

signals:
    void previewRequested();
    void renameRequested();

private:
    void updateRestructureControls();
    void historyCommand(int command);
    void chooseDestination();

    QComboBox* fPattern = nullptr;
    QToolButton* fHistory = nullptr;
    TPlaceholderPicker* fPicker = nullptr;
    TPatternPreview* fLive = nullptr;
    QCheckBox* fCompanions = nullptr;
    QLineEdit* fExtensions = nullptr;
    QCheckBox* fRestructure = nullptr;
    QLineEdit* fDestination = nullptr;
    QToolButton* fBrowse = nullptr;
    QCheckBox* fMoveAll = nullptr;
    QCheckBox* fDeleteEmpty = nullptr;
    QCheckBox* fTrim = nullptr;
    QSpinBox* fTrimLength = nullptr;
    QPushButton* fPreview = nullptr;
    QPushButton* fRename = nullptr;
    QPushButton* fCopyResults = nullptr;
    QLabel* fSummary = nullptr;
    QTreeWidget* fResults = nullptr;
    QList<TResultLine> fLines;
};

// The patterns the history holds before anyone has kept one.
const QStringList& DefaultRenamePatterns();
