/*
 * Shows the generator page and the transform editor as modal dialogs built on the stack, so their
 * child widgets go with the dialog when the function returns. The generator's settings are loaded
 * before the dialog opens and stored after it closes. Both EditTransformScripts and
 * LoadActiveTransforms hand the resulting script set to SetActiveTransforms, so the active scripts
 * follow whatever was last loaded or edited.
 */
#include "gui/ProcessingDialogs.h"

#include "gui/GeneratorPage.h"
#include "gui/TransformEditor.h"
#include "processing/TransformStore.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QVBoxLayout>

void ShowGeneratorDialog(QWidget* parent, TOperation& operation, TSettings& settings, const TLanguage& lang,
                         const QStringList& files, const std::function<void(const QStringList&)>& written,
                         const QString& cueSheet) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QObject::tr("Batch tag processing"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* page = new TGeneratorPage(operation, &dialog);
    layout->addWidget(page);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // written is captured by reference; the connection ends with the dialog, which is destroyed
    // before this function returns.
    QObject::connect(page, &TGeneratorPage::filesWritten, &dialog, [&](const QStringList& f) {
        if (written) written(f);
    });
    page->applyLanguage(lang);
    page->loadSettings(settings);
    page->setFiles(files);
    dialog.resize(1000, 640);
    dialog.show();
    // The import runs after show() and before exec(), so the page is already on screen while the
    // sheet is processed, and it runs as a real run.
    if (!cueSheet.isEmpty()) page->importCue(cueSheet, true);
    dialog.exec();
    // Patterns are stored however the dialog was closed.
    page->storeSettings(settings);
}

bool EditTransformScripts(QWidget* parent, const QString& scriptsFolder, const TLanguage& lang,
                          QString* error, int select, bool addNew) {
    TTransformLoad load = LoadTransformScripts(scriptsFolder);
    QDialog dialog(parent);
    dialog.setWindowTitle(QObject::tr("Transforming"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* editor = new TTransformEditor(&dialog);
    editor->applyLanguage(lang);
    editor->setScripts(load.Set);
    editor->selectScript(select);
    if (addNew) editor->newScript();
    layout->addWidget(editor);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(1000, 560);
    // Cancel returns true with no error: nothing is written and the active scripts stay as they
    // were.
    if (dialog.exec() != QDialog::Accepted) return true;
    TTransformSet edited = editor->scripts();
    QStringList errors;
    const bool stored = StoreTransformScripts(edited, scriptsFolder, &errors);
    // The edited set becomes active even when storing failed, so the active scripts can differ
    // from the files in the folder.
    SetActiveTransforms(edited);
    if (!stored && error) *error = errors.join(QLatin1Char('\n'));
    return stored;
}

TTransformSet LoadActiveTransforms(const QString& scriptsFolder) {
    // Only the loaded set is used; anything else LoadTransformScripts reports is dropped here.
    TTransformSet set = LoadTransformScripts(scriptsFolder).Set;
    SetActiveTransforms(set);
    return set;
}
