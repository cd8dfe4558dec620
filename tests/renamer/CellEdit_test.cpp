// Typing into a cell of the file list: F2 shows the cell's text, Enter hands it back. A field
// with several values must come back whole when its text was left as it was.

#include "renamer/CellEdit.h"

#include "common/TestUtil.h"
#include "filelist/ListColumns.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using testutil::fixturePath;

namespace {

// The values of one key as mutagen reads them (upper-cased native keys of Vorbis comments).
QStringList mutagenValues(const QString& path, const QString& nativeKey) {
    const auto m = testutil::python("import sys, json, mutagen\nf = mutagen.File(sys.argv[1])\n"
                                    "print(json.dumps([str(v) for v in f.tags.get(sys.argv[2], [])]))",
                                    {path, nativeKey});
    EXPECT_EQ(m.exitCode, 0) << m.err.toStdString();
    QStringList values;
    for (const QJsonValue& v : QJsonDocument::fromJson(m.out).array()) values << v.toString();
    return values;
}

// A copy of the fixture whose ARTIST holds two values.
QString twoArtists(const testutil::ScratchDir& dir, const char* fixture) {
    const QString path = dir.copy(fixturePath(fixture));
    TMetaData record = ReadMetaData(path, true);
    record.SetValues(QStringLiteral("ARTIST"), {QStringLiteral("Ann"), QStringLiteral("Bob")});
    QString error;
    EXPECT_TRUE(SaveMetaData(path, kSaveNormal, record, false, false, &error)) << error.toStdString();
    EXPECT_EQ(ReadMetaData(path).Values(QStringLiteral("ARTIST")),
              QStringList({QStringLiteral("Ann"), QStringLiteral("Bob")}));
    return path;
}

} // namespace

// F2 then Enter on a field with two values: nothing is written, both values stay.
TEST(CellEdit, UnchangedTextKeepsEveryValue) {
    NEED_ORACLE(testutil::haveMutagen());
    for (const char* fixture : {"flac.flac", "vorbis.ogg"}) {
        SCOPED_TRACE(fixture);
        testutil::ScratchDir dir;
        const QString path = twoArtists(dir, fixture);
        const QByteArray before = testutil::sha256(testutil::readFile(path));

        const QString shown = CellText(ReadMetaData(path), lcArtist);
        EXPECT_EQ(shown, QStringLiteral("Ann; Bob"));
        const TCellEditResult result = ApplyCellEdit(path, lcArtist, shown, dir.path(QStringLiteral("undo")));
        EXPECT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_FALSE(result.Changed);
        EXPECT_EQ(testutil::sha256(testutil::readFile(path)), before) << "the file was written";
        EXPECT_EQ(mutagenValues(path, QStringLiteral("ARTIST")), QStringList({"Ann", "Bob"}));
    }
}

// A changed text replaces the values with the one typed, and only that field changes.
TEST(CellEdit, ChangedTextReplacesTheValues) {
    NEED_ORACLE(testutil::haveMutagen());
    testutil::ScratchDir dir;
    const QString path = twoArtists(dir, "flac.flac");
    const QStringList titleBefore = mutagenValues(path, QStringLiteral("TITLE"));

    const TCellEditResult result = ApplyCellEdit(path, lcArtist, QStringLiteral(" Cid "), dir.path("undo"));
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_TRUE(result.Changed);
    EXPECT_EQ(mutagenValues(path, QStringLiteral("ARTIST")), QStringList({"Cid"}));
    EXPECT_EQ(mutagenValues(path, QStringLiteral("TITLE")), titleBefore);
    EXPECT_EQ(CellText(ReadMetaData(path), lcArtist), QStringLiteral("Cid"));
}
