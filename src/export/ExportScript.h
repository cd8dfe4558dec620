#pragma once
// Export scripts (".tse"): a document written from the exported files. A script is a few
// directives, then the document between "$document_open" and "$document_close": text in the
// template language, and "$select TEMPLATE[,LIMIT]" … "$endselect" blocks that repeat once per
// distinct value of their template. Blocks nest: a nested block repeats within each group of
// its parent.
//
//     $file_name %workpath%albums.xml
//     $file_escape xml
//     $document_open
//     <albums count="%_totalfiles%">
//     $select %album%
//       <album title="%album%">
//     $select %title%
//         <track>%title%</track>
//     $endselect
//       </album>
//     $endselect
//     </albums>
//     $document_close
//
// Directives are lines that start with '$' and one of the directive names; every other line
// of the document is text, even one that starts with '$'. Text keeps its place: text between
// two nested blocks is written between them.

#include "export/ExportText.h"

#include <QString>
#include <QStringList>
#include <vector>

// What the directives set; the export page may change them for one run.
struct TExportSettings {
    QString Notes;    // $file_notes: a line about the script for the list of scripts
    QString FileName; // $file_name: template of the output file's path
    TExportEncoding Encoding = TExportEncoding::Utf8; // $file_encoding
    bool WriteBom = false;                            // $file_writebom 1
    bool Html = false;          // $file_ishtml 1: HTML escaping (unless $file_escape says
                                // otherwise) and '/' in paths
    bool RelativePaths = false; // $file_relativepaths 1: paths relative to the output file
    bool EscapeSet = false;     // $file_escape was given
    TExportEscape Escape = TExportEscape::None;

    // The escaping values get: $file_escape when given, else HTML for an HTML-compatible script.
    TExportEscape ValueEscape() const {
        return EscapeSet ? Escape : (Html ? TExportEscape::Html : TExportEscape::None);
    }
};

struct TExportNode {
    bool IsBlock = false;
    int Line = 0;                      // where it starts in the script, from 1
    QString Text;                      // text: its lines, each ending with CR LF
    QString Grouping;                  // block: the template whose distinct values make its groups
    int Limit = 0;                     // block: the most groups written per parent group; 0 = all
    std::vector<TExportNode> Children; // block: its text and nested blocks in order
};

struct TExportScript {
    QString Name; // the file name without ".tse"
    QString Path; // the file, empty for a script made from text
    TExportSettings Settings;
    std::vector<TExportNode> Document;
    QString Error; // why the script cannot run ("line 7: $endselect without $select"); empty when fine

    bool IsValid() const { return Error.isEmpty(); }
    // One line per part, as the list of scripts shows the structure: "[TEXT]" for text,
    // "[SELECT] %artist% | All", nested blocks with one "•" per level below the top.
    QStringList Structure() const;
};

TExportScript ParseExportScript(const QString& text, const QString& name = {});
// Reads a script file (a byte-order mark selects UTF-8 or UTF-16; without one, UTF-8 when the
// text is valid UTF-8, else the ANSI code page). A file that cannot be read gives a script
// with an Error.
TExportScript LoadExportScript(const QString& path);
// Every "*.tse" of a folder, sorted by name ignoring case.
std::vector<TExportScript> LoadExportScripts(const QString& folder);
// The script of that name (ignoring case) in the list; -1 when there is none.
int FindExportScript(const std::vector<TExportScript>& scripts, const QString& name);
