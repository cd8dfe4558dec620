#pragma once
// The running operation in the status area: its progress text (count and percentage), a bar,
// the Cancel button, the wait cursor while it runs, and the launcher's progress through the
// desktop. It shows what the operation (fileops/Operation.h) reports and forwards Cancel;
// Escape is the window's to forward (it knows which keys are its own).

#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;
class TLauncherProgress;
class TOperation;

class TOperationStatus : public QWidget {
    Q_OBJECT
public:
    explicit TOperationStatus(TOperation& operation, QWidget* parent = nullptr);
    ~TOperationStatus() override;

    QLabel* label() const { return fLabel; }
    QProgressBar* progressBar() const { return fBar; }
    QToolButton* cancelButton() const { return fCancel; }

    void setCancelText(const QString& text, const QString& hint);

private:
    void started();
    void progressChanged();
    void cancelRequested();
    void finished(const QString& summary);

    TOperation& fOperation;
    QLabel* fLabel = nullptr;
    QProgressBar* fBar = nullptr;
    QToolButton* fCancel = nullptr;
    TLauncherProgress* fLauncher = nullptr;
    bool fCursorSet = false;
};
