#pragma once
// The "Transforming" settings page: the list of transform scripts (switch and name per row,
// the name edited in place, the target beside it), the rules of the selected script, its three
// actions with the case mode, code page and target lists, and the buttons that add, copy,
// remove and move scripts and rules. It edits a copy of the scripts; the caller takes them
// back with scripts() and stores them.

#include "processing/TransformScript.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class TLanguage;

class TTransformEditor : public QWidget {
    Q_OBJECT
public:
    explicit TTransformEditor(QWidget* parent = nullptr);

    // Captions from the language file (the built-in English ones stay where it has none).
    void applyLanguage(const TLanguage& lang);

    void setScripts(const TTransformSet& scripts);
    const TTransformSet& scripts() const { return fSet; }
    // Selects a script by its index in the list.
    void selectScript(int index);
    int currentScript() const;
    int currentRule() const;

    QTreeWidget* scriptList() const { return fScriptList; }
    QTableWidget* ruleTable() const { return fRuleTable; }
    QCheckBox* replaceBox() const { return fReplaceOn; }
    QCheckBox* caseBox() const { return fCaseOn; }
    QCheckBox* codePageBox() const { return fCodePageOn; }
    QComboBox* caseModeBox() const { return fCaseMode; }
    QComboBox* codePageList() const { return fCodePage; }
    QComboBox* targetBox() const { return fTarget; }
    QPushButton* button(const QString& name) const;

    // The list commands (the buttons).
    void newScript();
    void copyScript();
    void deleteScript();
    void moveScript(int delta);
    void newRule();
    void copyRule();
    void deleteRule();
    void moveRule(int delta);

signals:
    void changed();

private:
    void fillScriptList(int select);
    void fillRules(int select);
    void showScript();
    void scriptItemChanged(int row);
    void ruleItemChanged(int row, int column);
    void optionsEdited();
    TTransformScript* current();

    TTransformSet fSet;
    bool fFilling = false;
    QTreeWidget* fScriptList = nullptr;
    QTableWidget* fRuleTable = nullptr;
    QCheckBox* fReplaceOn = nullptr;
    QCheckBox* fCaseOn = nullptr;
    QCheckBox* fCodePageOn = nullptr;
    QComboBox* fCaseMode = nullptr;
    QComboBox* fCodePage = nullptr;
    QComboBox* fTarget = nullptr;
};
