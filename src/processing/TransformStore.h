#pragma once
// Transform scripts on disk: one ".tst" file per script in the scripts folder, UTF-8 text in
// INI form. A script's section ("[proc<n>]") holds name, active, act1 … act3 (rules, case,
// code page), s (case mode), c (code page index), t (target) and order; each rule is a
// section of its own ("[func<n>]") whose key 4 names the script's section, with 1 = find,
// 2 = replace, 3 = case sensitive, 5 = whole words. Spaces in find and replace are written as
// "%%%".

#include "processing/TransformScript.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a folder gave: the scripts (sorted by their order key) and what could not be read.
struct TTransformLoad {
    TTransformSet Set;
    QStringList Problems; // one sentence per file that was skipped or read only in part
};

// The scripts of every "*.tst" file of the folder (file names in byte order, so the same
// folder always loads the same way). A missing folder gives an empty set.
TTransformLoad LoadTransformScripts(const QString& folder);

// Parses one file's content into scripts (appended with their order keys to out);
// fileName is recorded in each script. False when the content holds no script; problem says
// why (binary content, too large).
struct TParsedScript {
    TTransformScript Script;
    int Order = 10;
};
bool ParseTransformFile(const QByteArray& bytes, const QString& fileName, QList<TParsedScript>& out,
                        QString* problem = nullptr);

// The file content of one script at its place in the list; firstRule numbers its rule
// sections (the rules of the scripts before it).
QByteArray TransformFileText(const TTransformScript& script, int position, int firstRule);

// Writes every script to its own file: each through a safe rewrite (a crash leaves the old or
// the new file), scripts of one name under distinct names ("Name.tst", "Name (2).tst"), and
// only the files of scripts that are gone are removed; files the set never knew stay. The
// set's file names and known files are updated. False when some file could not be written
// (the others are written all the same); errors lists them.
bool StoreTransformScripts(TTransformSet& set, const QString& folder, QStringList* errors = nullptr);

// The file name a script's name gives (characters a file name cannot hold replaced), without
// making it distinct.
QString TransformFileBaseName(const QString& scriptName);
