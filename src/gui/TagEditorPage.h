#pragma once
// The tag editor's page: a box per field with its lock switch, the Compilation box, track and
// disc numbers, the picture box, and the list of every field of the selection. It shows a
// TEditorState and writes the user's edits back into it; merging, building records and saving
// live in service/TagEditor and gui/TagEditorCommands.

#include "service/TagEditor.h"

#include <QHash>
#include <QSet>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;

class TTagEditorPage : public QWidget {
    Q_OBJECT
public:
    explicit TTagEditorPage(QWidget* parent = nullptr);

    // The text a box shows for "each file keeps its own value".
    static QString KeepMarker();

    // Shows the state's texts (the keep marker for differing values) and the selection's fields.
    void show(const TEditorState& state, const TMergedFields& merged);
    // Writes what the boxes show into the state (a box showing the marker: nullopt).
    void collect(TEditorState& state) const;
    // Locks follow the switches; the state learns them through collect too.
    bool isLocked(const QString& key) const;
    void setLocked(const QString& key, bool locked);

    // The picture box: the shown picture's bytes, or none.
    void showPicture(const QByteArray& data, const QString& mime);
    void setPictureText(const QString& text);

    QLineEdit* box(const QString& key) const;
    QPlainTextEdit* multiLineBox(const QString& key) const;
    QCheckBox* compilationBox() const { return fCompilation; }
    QTreeWidget* fieldList() const { return fFields; }
    QPushButton* saveButton() const { return fSave; }
    QPushButton* removeButton() const { return fRemove; }
    QPushButton* autonumberButton() const { return fAutonumber; }
    void setCommandsEnabled(bool enabled);
    // Rows of the field list locked by a double click keep their value across selections.
    bool isFieldLocked(const QString& key) const { return fLockedFields.contains(key); }
    // The folder the lyrics dialogs start in (the current file's).
    void setFolder(const QString& folder) { fFolder = folder; }

signals:
    void saveRequested();
    void removeRequested();
    void autonumberRequested();
    void insertPictureRequested();
    void clearPictureRequested();
    void extractPictureRequested();
    void copyPictureRequested();
    void pastePictureRequested();
    void viewPictureRequested();
    // Image files dropped on the page, in order.
    void picturesDropped(const QStringList& paths);
    void lockChanged(const QString& key, bool locked);


protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void paintLock(QWidget* box, bool locked) const;
    void loadLyrics();
    void saveLyrics();

    QHash<QString, QLineEdit*> fLines;
    QHash<QString, QPlainTextEdit*> fTexts;
    QHash<QString, QToolButton*> fSwitches;
    QCheckBox* fCompilation = nullptr;
    bool fCompilationKeep = false;
    QLabel* fPicture = nullptr;
    QLabel* fPictureInfo = nullptr;
    QTreeWidget* fFields = nullptr;
    QPushButton* fSave = nullptr;
    QPushButton* fRemove = nullptr;
    QPushButton* fAutonumber = nullptr;
    QString fFolder;
    QSet<QString> fLockedFields;
};
