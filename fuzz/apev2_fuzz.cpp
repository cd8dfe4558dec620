// Reads an APE tag from arbitrary bytes, then builds the tag it would write and reads that
// back: neither may crash, hang or allocate beyond the input.
#include "tags/apev2/ApeTag.h"

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TApeTag tag;
    tag.LoadFromStream(buffer);
    if (!tag.FValid) return 0;
    for (int i = 0; i < tag.Count(); ++i) (void)tag.FieldValueUTF8(i);
    QByteArray rebuilt = tag.BuildTag();
    QBuffer again(&rebuilt);
    again.open(QIODevice::ReadOnly);
    TApeTag copy;
    copy.LoadFromStream(again);
    if (!copy.FValid || copy.Pictures.size() > tag.Pictures.size()) __builtin_trap();
    return 0;
}
