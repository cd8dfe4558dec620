// Transform script files and text files: any bytes must parse without a crash or a hang.

#include "cue/CueSheet.h"
#include "processing/TextLines.h"
#include "processing/TransformStore.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<TParsedScript> scripts;
    ParseTransformFile(bytes, QStringLiteral("fuzz.tst"), scripts);
    for (const TParsedScript& s : scripts)
        ApplyScript(s.Script, QStringLiteral("Some Value feat. X"), "TITLE");
    const TTextLines text = DecodeTextLines(bytes);
    const TCueSheet sheet = ParseCueSheet(text.Lines);
    if (sheet.TrackCount() > 0) CueTrackFields(sheet, 0, nullptr);
    return 0;
}
