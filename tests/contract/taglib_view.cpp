// Prints what TagLib sees in each tag container of a file, as one JSON object:
//   {"known": true, "opened": true, "containers": {"ID3v2": {"TITLE": ["..."], ...}, ...}}
// "known": TagLib has a reader for this kind of file; "opened": that reader accepted it.
// Text fields come from each container's property map; what that map leaves out (pictures,
// binary items, frames it cannot express) is listed under its native name with a hash, so
// that a change to it still shows. Used by the preservation test as a second reader.

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using Values = std::vector<std::string>;
using Container = std::map<std::string, Values>;
using View = std::map<std::string, Container>;

// TagLib's complaints about odd files would garble our output; they are not our concern.
class Quiet : public TagLib::DebugListener {
public:
    // Every message is dropped.
    void printMessage(const TagLib::String&) override {}
};

// FNV-1a, 64 bits: enough to tell two byte strings apart in a diff.
std::string hashOf(const TagLib::ByteVector& data) {
    // The standard 64-bit FNV offset basis and, below, the FNV prime; the result reads as 16 hex
    // digits, a slash and the byte count, at most 28 characters with the terminator, within the
    // 40-byte buffer.
    std::uint64_t h = 1469598103934665603ull;
    for (const char c : data) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llx/%u", static_cast<unsigned long long>(h), data.size());
    return buf;
}

std::string picture(const std::string& mime, int type, const TagLib::String& desc,
                    const TagLib::ByteVector& data) {
    // A picture is described by mime, type number, description and content hash, so a changed
    // image shows without its bytes being printed.
    return "picture mime=" + mime + " type=" + std::to_string(type) + " desc=" + desc.to8Bit(true) +
           " data=" + hashOf(data);
}

void addProperties(Container& c, const TagLib::PropertyMap& map) {
    // Values are appended, so a key filled twice in one container keeps both sets.
    for (const auto& [key, values] : map) {
        Values& out = c[key.to8Bit(true)];
        for (const auto& v : values) out.push_back(v.to8Bit(true));
    }
}

void addId3v2(View& view, TagLib::ID3v2::Tag* tag) {
    Container& c = view["ID3v2"];
    addProperties(c, tag->properties());
    // Written as a name in parentheses to set it apart from the property keys; majorVersion 4
    // gives "2.4".
    c["(version)"] = {"2." + std::to_string(tag->header()->majorVersion())};
    // Frames the property map cannot hold: pictures by content, the rest by their bytes.
    for (const auto* frame : tag->frameList()) {
        // The frame ID is raw bytes and is built with its explicit size.
        const std::string id(frame->frameID().data(), frame->frameID().size());
        if (const auto* pic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame)) {
            c["PICTURE"].push_back(
                picture(pic->mimeType().to8Bit(true), pic->type(), pic->description(), pic->picture()));
        } else if (id == "CHAP" || id == "CTOC" || id == "PRIV" || id == "GEOB" || id == "UFID" ||
                   id == "POPM" || id == "MCDI" || id == "SYLT" || id == "ETCO" || id == "RVA2") {
            c["frame:" + id].push_back(hashOf(frame->render()));
        }
    }
}

void addId3v1(View& view, TagLib::ID3v1::Tag* tag) {
    addProperties(view["ID3v1"], tag->properties());
}

void addApe(View& view, TagLib::APE::Tag* tag) {
    // A null tag leaves no "APEv2" entry at all.
    if (!tag) return;
    Container& c = view["APEv2"];
    addProperties(c, tag->properties());
    for (const auto& [key, item] : tag->itemListMap()) {
        // Text items already arrive through properties(), so only binary items are handled here.
        if (item.type() != TagLib::APE::Item::Binary) continue;
        // Upper-cased so that "Cover Art (Front)" and "COVER ART (FRONT)" both pass the prefix
        // test.
        const std::string name = key.upper().to8Bit(true);
        const TagLib::ByteVector data = item.binaryData();
        // rfind from position 0 returning 0 is a starts-with test.
        if (name.rfind("COVER ART", 0) == 0) {
            // The image follows a file name and a zero byte.
            const int zero = data.find('\0');
            // APE stores no mime or picture type, so these are empty and -1, and the item name
            // stands in the description's place; without a zero byte the whole item is hashed.
            c["PICTURE"].push_back(picture("", -1, TagLib::String(name, TagLib::String::UTF8),
                                           zero < 0 ? data : data.mid(zero + 1)));
        } else {
            c["binary:" + name].push_back(hashOf(data));
        }
    }
}

void addXiph(View& view, TagLib::Ogg::XiphComment* tag, const char* name) {
    if (!tag) return;
    Container& c = view[name];
    addProperties(c, tag->properties());
    // The vendor string goes under its own key next to the properties.
    c["(vendor)"] = {tag->vendorID().to8Bit(true)};
    for (const auto* pic : tag->pictureList())
        c["PICTURE"].push_back(
            picture(pic->mimeType().to8Bit(true), pic->type(), pic->description(), pic->data()));
}

void addMp4(View& view, TagLib::MP4::Tag* tag) {
    if (!tag) return;
    Container& c = view["MP4"];
    addProperties(c, tag->properties());
    for (const auto& [key, item] : tag->itemMap()) {
        // Only "covr" items are listed; other atoms appear only as far as properties() shows them.
        if (key == "covr") {
            for (const auto& art : item.toCoverArtList())
                c["PICTURE"].push_back(picture(std::to_string(art.format()), -1, "", art.data()));
        }
    }
}

void addAsf(View& view, TagLib::ASF::Tag* tag) {
    if (!tag) return;
    Container& c = view["ASF"];
    addProperties(c, tag->properties());
    for (const auto& [key, attributes] : tag->attributeListMap()) {
        for (const auto& a : attributes) {
            // Byte attributes named WM/Picture are decoded as pictures, other byte attributes are
            // hashed under "binary:" and their name, and attributes of any other type appear only
            // through properties().
            if (a.type() == TagLib::ASF::Attribute::BytesType && key == "WM/Picture") {
                const TagLib::ASF::Picture pic = a.toPicture();
                c["PICTURE"].push_back(
                    picture(pic.mimeType().to8Bit(true), pic.type(), pic.description(), pic.picture()));
            } else if (a.type() == TagLib::ASF::Attribute::BytesType) {
                c["binary:" + key.to8Bit(true)].push_back(hashOf(a.toByteVector()));
            }
        }
    }
}

// Concrete file types are tried in order; any other file whose tag is a XiphComment goes under
// "Vorbis" whatever its codec, and anything else with a tag falls back to a plain "tag" container.
View viewOf(TagLib::File* file) {
    View view;
    if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) {
        if (f->hasID3v2Tag()) addId3v2(view, f->ID3v2Tag());
        if (f->hasAPETag()) addApe(view, f->APETag());
        if (f->hasID3v1Tag()) addId3v1(view, f->ID3v1Tag());
    } else if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
        // FLAC files may also carry ID3 tags, listed beside the native metadata.
        if (f->hasID3v2Tag()) addId3v2(view, f->ID3v2Tag());
        if (f->hasID3v1Tag()) addId3v1(view, f->ID3v1Tag());
        // Comments and picture blocks together: FLAC's own metadata.
        if (f->hasXiphComment()) addXiph(view, f->xiphComment(), "FLAC");
        // Picture blocks join the same "FLAC" container as the comment's entries, under "PICTURE".
        for (const auto* pic : f->pictureList())
            view["FLAC"]["PICTURE"].push_back(
                picture(pic->mimeType().to8Bit(true), pic->type(), pic->description(), pic->data()));
    } else if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
        if (f->hasMP4Tag()) addMp4(view, f->tag());
    } else if (auto* f = dynamic_cast<TagLib::ASF::File*>(file)) {
        // No presence check here; addAsf itself returns on a null tag.
        addAsf(view, f->tag());
    } else if (auto* f = dynamic_cast<TagLib::APE::File*>(file)) {
        if (f->hasAPETag()) addApe(view, f->APETag());
        if (f->hasID3v1Tag()) addId3v1(view, f->ID3v1Tag());
    } else if (auto* f = dynamic_cast<TagLib::MPC::File*>(file)) {
        if (f->hasAPETag()) addApe(view, f->APETag());
        if (f->hasID3v1Tag()) addId3v1(view, f->ID3v1Tag());
    } else if (auto* f = dynamic_cast<TagLib::WavPack::File*>(file)) {
        if (f->hasAPETag()) addApe(view, f->APETag());
        if (f->hasID3v1Tag()) addId3v1(view, f->ID3v1Tag());
    } else if (auto* f = dynamic_cast<TagLib::TrueAudio::File*>(file)) {
        if (f->hasID3v2Tag()) addId3v2(view, f->ID3v2Tag());
        if (f->hasID3v1Tag()) addId3v1(view, f->ID3v1Tag());
    } else if (auto* x = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
        addXiph(view, x, "Vorbis");
    } else if (file->tag()) {
        // The file's property map is used here, not the tag's own.
        addProperties(view["tag"], file->properties());
    }
    return view;
}

void printString(const std::string& s) {
    std::putchar('"');
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            std::printf("\\%c", c);
        } else if (c < 0x20) {
            std::printf("\\u%04x", c);
        } else {
            std::putchar(c);
        }
    }
    std::putchar('"');
}

// std::map iterates in sorted key order at every level, so two runs on equal tags print identical
// lines for a diff; each separator is empty before the first item and ", " after it.
void printView(bool known, bool opened, const View& view) {
    std::printf("{\"known\": %s, \"opened\": %s, \"containers\": {", known ? "true" : "false",
                opened ? "true" : "false");
    const char* sep1 = "";
    for (const auto& [name, container] : view) {
        std::printf("%s", sep1);
        sep1 = ", ";
        printString(name);
        std::printf(": {");
        const char* sep2 = "";
        for (const auto& [key, values] : container) {
            std::printf("%s", sep2);
            sep2 = ", ";
            printString(key);
            std::printf(": [");
            const char* sep3 = "";
            for (const auto& v : values) {
                std::printf("%s", sep3);
                sep3 = ", ";
                printString(v);
            }
            std::printf("]");
        }
        std::printf("}");
    }
    std::printf("}}\n");
}

} // namespace

int main(int argc, char** argv) {
    // A wrong argument count exits 2, like the CLI's usage errors.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    Quiet quiet;
    // Installed before the FileRef is made, so messages from opening the file are silenced too.
    TagLib::setDebugListener(&quiet);
    // false skips reading audio properties; only tags are needed.
    TagLib::FileRef ref(argv[1], false);
    // TagLib drops a file it cannot parse, so whether it knows the kind goes by the name.
    const std::string path = argv[1];
    // The extension is what follows the last dot; with no dot it is empty and matches nothing, and
    // a dot in a folder name yields a part with a slash that matches nothing either.
    const auto dot = path.rfind('.');
    const TagLib::String ext(dot == std::string::npos ? std::string() : path.substr(dot + 1),
                             TagLib::String::UTF8);
    bool known = false;
    for (const auto& e : TagLib::FileRef::defaultFileExtensions())
        if (e.upper() == ext.upper()) known = true;
    const bool opened = !ref.isNull();
    printView(known, opened, opened ? viewOf(ref.file()) : View());
    // Exits 0 even for an unknown or unopened file; known and opened in the JSON carry that
    // result.
    return 0;
}
