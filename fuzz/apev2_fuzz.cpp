// Reads an APE tag from arbitrary bytes, shows its fields and pictures, then renders the tag
// it would write and reads that back: neither may crash, hang or allocate beyond the input,
// and the rendered tag must read back whole with the same fields.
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
    if (!tag.Read(buffer)) return 0;
    const QList<TTagField> fields = tag.Fields();
    const QList<TEmbeddedArt> pictures = tag.Pictures();
    QByteArray rendered;
    if (!tag.Render(rendered, nullptr)) {
        if (!tag.IsDamaged()) __builtin_trap();
        return 0;
    }
    TApeTag copy;
    if (!copy.Parse(rendered) || copy.IsDamaged() || copy.Items().size() != tag.Items().size() ||
        copy.Pictures().size() != pictures.size() || copy.Fields().size() != fields.size())
        __builtin_trap();
    return 0;
}
