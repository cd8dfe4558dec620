#pragma once
// The strip of transform scripts above the working area: every script with its switch.
// Checking one switches it on or off at once (the caller stores it); a double click asks for
// the editor on that script, the button for the editor with a new script.

#include "processing/TransformScript.h"

#include <QWidget>

class QListWidget;
class QPushButton;

class TTransformQuickPanel : public QWidget {
    Q_OBJECT
public:
    explicit TTransformQuickPanel(QWidget* parent = nullptr);

    // Shows the scripts (in their order) with their switches.
    void setScripts(const TTransformSet& scripts);
    const TTransformSet& scripts() const { return fSet; }

    QListWidget* list() const { return fList; }
    QPushButton* newButton() const { return fNew; }

signals:
    // A switch changed: scripts() holds the new state.
    void switched(int index, bool on);
    void editRequested(int index);
    void newRequested();

private:
    TTransformSet fSet;
    QListWidget* fList = nullptr;
    QPushButton* fNew = nullptr;
    bool fFilling = false;
};
