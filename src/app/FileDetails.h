#pragma once
// What the details of one file show (a double click or Enter on its row): the file, every
// tag field with all its values, the pictures and the audio, as labelled rows in sections.

#include "model/MetaData.h"

#include <QList>
#include <QString>

class TLanguage;

struct TDetailRow {
    QString Label;
    QString Value;
};

struct TDetailSection {
    QString Title;
    QList<TDetailRow> Rows;
};

// A placeholder (not read yet) has only its file section.
QList<TDetailSection> FileDetails(const TLanguage& lang, const TMetaData& record);
