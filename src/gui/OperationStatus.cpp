/*
 * Shows one TOperation in the status area with a label, a progress bar and a Cancel button, which
 * stay hidden until the operation starts. The operation's Started, ProgressChanged,
 * CancelRequested and Finished signals drive the widgets, and the Cancel button calls the
 * operation's Cancel. An application-wide busy cursor is pushed on start and popped on finish or
 * destruction; fCursorSet keeps it pushed at most once. A TLauncherProgress made here also follows
 * the same operation.
 */
#include "gui/OperationStatus.h"

#include "fileops/Desktop.h"
#include "fileops/Operation.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>

TOperationStatus::TOperationStatus(TOperation& operation, QWidget* parent)
    : QWidget(parent), fOperation(operation) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    fLabel = new QLabel(this);
    fLabel->hide();
    fBar = new QProgressBar(this);
    fBar->setMaximumWidth(180);
    fBar->setTextVisible(false);
    fBar->hide();
    fCancel = new QToolButton(this);
    fCancel->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    fCancel->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    fCancel->setAutoRaise(true);
    fCancel->setEnabled(false);
    fCancel->hide();
    layout->addWidget(fLabel);
    layout->addWidget(fBar);
    layout->addWidget(fCancel);
    connect(fCancel, &QToolButton::clicked, &fOperation, &TOperation::Cancel);
    connect(&fOperation, &TOperation::Started, this, &TOperationStatus::started);
    connect(&fOperation, &TOperation::ProgressChanged, this, &TOperationStatus::progressChanged);
    connect(&fOperation, &TOperation::CancelRequested, this, &TOperationStatus::cancelRequested);
    connect(&fOperation, &TOperation::Finished, this, &TOperationStatus::finished);
    fLauncher = new TLauncherProgress(fOperation, DesktopBus(), QStringLiteral("vellumtone.desktop"), this);
    // An operation already running missed the Started signal, so the view catches up here.
    if (fOperation.IsRunning()) started();
}

TOperationStatus::~TOperationStatus() {
    // Override cursors stack in Qt, so one left pushed would outlive this widget.
    if (fCursorSet) QApplication::restoreOverrideCursor();
}

void TOperationStatus::setCancelText(const QString& text, const QString& hint) {
    fCancel->setText(text);
    fCancel->setToolTip(hint);
}

void TOperationStatus::started() {
    fCancel->setEnabled(true);
    fCancel->show();
    fBar->show();
    if (!fCursorSet) {
        // The busy cursor, not the wait cursor: Cancel stays clickable.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        fCursorSet = true;
    }
    progressChanged();
}

void TOperationStatus::progressChanged() {
    // Ignored after the operation ends, so a late signal cannot overwrite the finish summary with
    // progress text.
    if (!fOperation.IsRunning()) return;
    const int percent = fOperation.Percent();
    if (percent < 0) {
        // A negative percent means no total is known.
        fBar->setRange(0, 0); // moving to and fro: no total to measure against
    } else {
        fBar->setRange(0, 100);
        fBar->setValue(percent);
    }
    const QString text = fOperation.ProgressText();
    // The "cancelling" suffix stays from the request until Finished replaces the text.
    fLabel->setText(fOperation.IsCancelled() ? text + QStringLiteral(" \u2013 ") + tr("cancelling") : text);
    fLabel->setVisible(!text.isEmpty());
}

void TOperationStatus::cancelRequested() {
    // Disabled so that a second click cannot ask again.
    fCancel->setEnabled(false);
    progressChanged();
}

void TOperationStatus::finished(const QString& summary) {
    fCancel->setEnabled(false);
    fCancel->hide();
    fBar->hide();
    // Reset so that the next start does not briefly show the old value.
    fBar->setRange(0, 100);
    fBar->setValue(0);
    // How far it got stays in view until the next operation.
    fLabel->setText(summary);
    fLabel->setVisible(!summary.isEmpty());
    if (fCursorSet) {
        QApplication::restoreOverrideCursor();
        fCursorSet = false;
    }
}
