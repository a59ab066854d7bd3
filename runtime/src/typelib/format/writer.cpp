// Writes the image format described in layout.hpp.
#include <cstring>
#include <map>
#include <stdexcept>

#include "autort/typelib_image.hpp"
#include "typelib/format/check.hpp"
#include "typelib/format/layout.hpp"

namespace rt::tlb {
namespace {

// Appends integers low byte first by shifting, so the image does not depend on the byte order of
// the host. For example, u32(0x00020430) adds the bytes 30 04 02 00.
class Out {
public:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
    void raw(const void* p, size_t n) {
        auto b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
    }
    size_t size() const { return bytes_.size(); }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Sizes, counts and offsets are stored in 32 bits. A larger value throws here, because a plain
// cast would wrap and leave an offset that points at the wrong place.
uint32_t checked32(size_t n) {
    if (n > UINT32_MAX) throw std::invalid_argument("type library too large");
    return static_cast<uint32_t>(n);
}

// Fills one buffer per table, then joins them in assemble(). Records refer to each other by index,
// and to strings by byte offset, so both are final as soon as a record is appended. An instance
// serves one run(), since tables and counts are never reset, and the Library must outlive it.
class Writer {
public:
    explicit Writer(const Library& lib) : lib_(lib) {}

    std::vector<uint8_t> run() {
        writeLibrary();
        for (const Import& imp : lib_.imports) {
            tables_[layout::Imports].u32(guid(imp.guid));
            tables_[layout::Imports].u16(imp.major);
            tables_[layout::Imports].u16(imp.minor);
            tables_[layout::Imports].u32(imp.lcid);
            tables_[layout::Imports].u32(str(imp.file));
        }
        for (const ExtRef& ext : lib_.extRefs) {
            tables_[layout::ExtRefs].u32(ext.import);
            tables_[layout::ExtRefs].u32(guid(ext.guid));
            tables_[layout::ExtRefs].u32(str(ext.name));
        }
        for (const TypeEntry& t : lib_.types) writeType(t);
        for (const TypeDesc& d : lib_.typeDescs) {
            Out& o = tables_[layout::TypeDescs];
            o.u16(d.vt);
            o.u16(0);
            o.u32(d.operand);
        }
        return assemble();
    }

private:
    // Returns the byte offset of a length-prefixed string within the string table, storing equal
    // strings once. If "ab" comes first it gets offset 0 and takes 4 + 2 bytes, so the next new
    // string gets offset 6. An empty string takes no space and becomes kNone, so a reader cannot
    // tell empty from absent.
    uint32_t str(const std::string& s) {
        if (s.empty()) return kNone;
        auto [it, fresh] = strings_.try_emplace(s, 0);
        if (fresh) {
            Out& o = tables_[layout::Strings];
            it->second = checked32(o.size());
            o.u32(checked32(s.size()));
            o.raw(s.data(), s.size());
        }
        return it->second;
    }

    // Returns a record index, not a byte offset as str() does. The 16 raw bytes serve only as the
    // lookup key; the stored form is written field by field to keep the byte order fixed.
    uint32_t guid(const GUID& g) {
        std::string key(reinterpret_cast<const char*>(&g), sizeof g);
        // The current count is the index a new record would get. try_emplace ignores it when the
        // GUID is already known.
        auto [it, fresh] = guids_.try_emplace(key, counts_[layout::Guids]);
        if (fresh) {
            Out& o = tables_[layout::Guids];
            o.u32(g.Data1);
            o.u16(g.Data2);
            o.u16(g.Data3);
            o.raw(g.Data4, 8);
            ++counts_[layout::Guids];
        }
        return it->second;
    }

    // Appends a 16-byte record: the type, six zero bytes, then an 8-byte payload. Equal values are
    // not merged, and an absent value yields kNone without a record.
    uint32_t value(const std::optional<Value>& v) {
        if (!v) return kNone;
        Out& o = tables_[layout::Values];
        o.u16(v->vt);
        o.u16(0);
        o.u32(0);
        uint64_t payload = 0;
        switch (v->vt) {
        // VT_R4 is stored as the same eight bytes of d as the other two, not as a four-byte float.
        case VT_R4: case VT_R8: case VT_DATE: std::memcpy(&payload, &v->d, 8); break;
        // The payload is the string's offset, so an empty string is stored as kNone widened to 64
        // bits.
        case VT_BSTR: payload = str(v->s); break;
        default: payload = static_cast<uint64_t>(v->i); break;
        }
        o.u64(payload);
        return counts_[layout::Values]++;
    }

    void writeLibrary() {
        Out& o = tables_[layout::LibraryRec];
        o.u32(guid(lib_.guid));
        o.u32(str(lib_.name));
        o.u32(str(lib_.doc));
        o.u32(str(lib_.helpFile));
        o.u32(lib_.helpContext);
        o.u32(lib_.lcid);
        o.u32(lib_.syskind);
        o.u16(lib_.major);
        o.u16(lib_.minor);
        o.u16(lib_.flags);
        o.u16(0);
    }

    // Members are written before the type's own record, which names each group by first index and
    // count. This works because nothing else appends to those tables between the first and last
    // member of a type. If the first type has three functions, the second type's firstFunc is 3.
    void writeType(const TypeEntry& t) {
        uint32_t firstFunc = counts_[layout::Funcs];
        for (const Func& f : t.funcs) writeFunc(f);
        uint32_t firstVar = counts_[layout::Vars];
        for (const Var& v : t.vars) {
            Out& o = tables_[layout::Vars];
            o.u32(static_cast<uint32_t>(v.memid));
            o.u32(str(v.name));
            o.u32(str(v.doc));
            o.u32(v.helpContext);
            o.u16(v.flags);
            o.u16(v.varkind);
            o.u32(v.type);
            // str() and value() append only to other tables, so calling them halfway through does
            // not split this record.
            o.u32(value(v.value));
            ++counts_[layout::Vars];
        }
        uint32_t firstImpl = counts_[layout::Impls];
        for (const ImplType& im : t.impls) {
            tables_[layout::Impls].u32(im.ref);
            tables_[layout::Impls].u32(im.flags);
            ++counts_[layout::Impls];
        }
        // The order and widths must add up to the record size in layout.hpp. Here they make 48
        // bytes, with the 16-bit fields paired so that each 32-bit field starts at a multiple of
        // four.
        Out& o = tables_[layout::Types];
        o.u32(t.kind);
        o.u32(str(t.name));
        o.u32(str(t.doc));
        o.u32(t.helpContext);
        o.u32(guid(t.guid));
        o.u16(t.flags);
        o.u16(t.major);
        o.u16(t.minor);
        o.u16(t.vtblSlots);
        o.u32(firstFunc);
        o.u16(static_cast<uint16_t>(t.funcs.size()));
        o.u16(static_cast<uint16_t>(t.vars.size()));
        o.u32(firstVar);
        o.u32(firstImpl);
        o.u16(static_cast<uint16_t>(t.impls.size()));
        o.u16(0);
    }

    // The parameters of one function are consecutive, so the record needs only firstParam and a
    // count. With no parameters, firstParam is simply the current end of the table and the count
    // is 0.
    void writeFunc(const Func& f) {
        uint32_t firstParam = counts_[layout::Params];
        for (const Param& p : f.params) {
            // The default value goes first so that a param record is written in one piece.
            uint32_t def = value(p.defaultValue);
            Out& o = tables_[layout::Params];
            o.u32(str(p.name));
            o.u16(p.flags);
            o.u16(0);
            o.u32(p.type);
            o.u32(def);
            ++counts_[layout::Params];
        }
        Out& o = tables_[layout::Funcs];
        o.u32(static_cast<uint32_t>(f.memid));
        o.u32(str(f.name));
        o.u32(str(f.doc));
        o.u32(f.helpContext);
        o.u16(f.invkind);
        o.u16(f.funckind);
        o.u16(f.flags);
        o.u16(f.slot);
        o.u16(static_cast<uint16_t>(f.params.size()));
        o.u16(static_cast<uint16_t>(f.optCount));
        o.u32(firstParam);
        o.u32(f.returnType);
        ++counts_[layout::Funcs];
    }

    std::vector<uint8_t> assemble() {
        // The remaining counts were kept while writing. For strings the count is in bytes, as
        // those entries vary in length.
        counts_[layout::Strings] = checked32(tables_[layout::Strings].size());
        counts_[layout::LibraryRec] = 1;
        counts_[layout::Imports] = checked32(lib_.imports.size());
        counts_[layout::ExtRefs] = checked32(lib_.extRefs.size());
        counts_[layout::Types] = checked32(lib_.types.size());
        counts_[layout::TypeDescs] = checked32(lib_.typeDescs.size());

        Out image;
        image.raw(layout::kMagic, 4);
        image.u16(layout::kMajor);
        image.u16(layout::kMinor);
        // Magic, major and minor take 4 + 2 + 2 bytes, which puts this field at offset 8, where
        // the patch below writes.
        image.u32(0);  // size, patched below
        image.u32(layout::kTableCount);
        size_t offset = layout::kHeaderSize + layout::kDirEntrySize * layout::kTableCount;
        for (uint32_t t = 0; t < layout::kTableCount; ++t) {
            // Rounds up to a multiple of eight, so 13 becomes 16 and 16 stays. The padding loop
            // below must follow the same rule, or the directory offsets would miss their tables.
            offset = (offset + 7) & ~size_t{7};
            image.u32(checked32(offset));
            image.u32(counts_[t]);
            image.u32(layout::kRecordSize[t]);
            offset += tables_[t].size();
        }
        for (uint32_t t = 0; t < layout::kTableCount; ++t) {
            while (image.size() % 8) image.u8(0);
            image.raw(tables_[t].bytes().data(), tables_[t].size());
        }
        uint32_t total = checked32(image.size());
        // Stores the total low byte first, as Out does: 0x1234 puts 34 at byte 8 and 12 at byte 9.
        for (int k = 0; k < 4; ++k) image.bytes()[8 + k] = static_cast<uint8_t>(total >> (8 * k));
        return std::move(image.bytes());
    }

    const Library& lib_;
    Out tables_[layout::kTableCount];
    // While writing, an entry also serves as the index of the next record in its table.
    uint32_t counts_[layout::kTableCount] = {};
    std::map<std::string, uint32_t> strings_;
    std::map<std::string, uint32_t> guids_;
};

}  // namespace

// Both checks run before any byte is written, and a problem is thrown with its text as the
// message. Writer does not check references itself, so it must not be reached with an unchecked
// library.
std::vector<uint8_t> write(const Library& library) {
    if (auto problem = checkLibrary(library)) throw std::invalid_argument(*problem);
    if (auto loop = baseLoop(library)) throw std::invalid_argument(*loop);
    return Writer(library).run();
}

// The length test comes first so that a short span is never read past its end. True says only that
// the first four bytes match, not that the rest can be read.
bool hasImageMagic(std::span<const uint8_t> bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), layout::kMagic, 4) == 0;
}

}  // namespace rt::tlb
