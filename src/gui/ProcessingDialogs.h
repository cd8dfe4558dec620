#pragma once
// The generator page and the transform editor as dialogs of the window.

#include "processing/TransformScript.h"

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class TOperation;
class TLanguage;
class TSettings;

// The generator on the given files (in list order), its patterns kept in settings. cueSheet:
// run the CUE import of that sheet at once (as a real run). written receives the files a run
// wrote.
void ShowGeneratorDialog(QWidget* parent, TOperation& operation, TSettings& settings, const TLanguage& lang,
                         const QStringList& files, const std::function<void(const QStringList&)>& written,
                         const QString& cueSheet = {});

// Loads the scripts of the folder into the editor, on script select (or on a new script after
// it); OK stores them (each file through the safe rewrite) and makes them the active scripts.
// False with a reason when storing failed.
bool EditTransformScripts(QWidget* parent, const QString& scriptsFolder, const TLanguage& lang,
                          QString* error, int select = 0, bool addNew = false);

// The scripts of the folder become the active ones (at start and when the folder changes);
// they are returned for the quick panel.
TTransformSet LoadActiveTransforms(const QString& scriptsFolder);
