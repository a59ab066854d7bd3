// Reads the image format described in layout.hpp. Every access goes through Span, which checks
// its bounds; records are decoded into rt::tlb::Library and then checked as a whole.
#include <cstring>
#include <limits>

#include "autort/typelib_image.hpp"
#include "typelib/format/check.hpp"
#include "typelib/format/layout.hpp"

namespace rt::tlb {
namespace {

// Thrown for an image that has the right format but broken contents; read() turns it into
// TYPE_E_INVDATAREAD. The text is a string literal at each throw, so the pointer stays valid.
struct Corrupt {
    const char* what;
};
// Thrown when the magic or major version does not match; read() turns it into TYPE_E_UNSUPFORMAT.
struct Unsupported {
    const char* what;
};

// A view that does not own its bytes, so the image must outlive it. Offsets are relative to the
// view, and a view made by sub() cannot reach outside its parent.
class Span {
public:
    Span() = default;
    Span(const uint8_t* p, size_t n) : p_(p), n_(n) {}

    size_t size() const { return n_; }
    uint8_t u8(size_t at) const {
        need(at, 1);
        return p_[at];
    }
    uint16_t u16(size_t at) const {
        need(at, 2);
        // Building the number byte by byte makes it independent of alignment and host byte order:
        // 34 12 reads as 0x1234.
        return static_cast<uint16_t>(p_[at] | (p_[at + 1] << 8));
    }
    uint32_t u32(size_t at) const {
        need(at, 4);
        return static_cast<uint32_t>(u16(at)) | (static_cast<uint32_t>(u16(at + 2)) << 16);
    }
    uint64_t u64(size_t at) const {
        need(at, 8);
        return static_cast<uint64_t>(u32(at)) | (static_cast<uint64_t>(u32(at + 4)) << 32);
    }
    Span sub(size_t at, size_t n) const {
        need(at, n);
        return Span(p_ + at, n);
    }
    const uint8_t* data() const { return p_; }

private:
    void need(size_t at, size_t n) const {
        // Written without at + n, which could overflow. With 16 bytes, reading 8 at offset 12
        // fails because 8 > 4, while an empty view at offset 16 is allowed.
        if (at > n_ || n > n_ - at) throw Corrupt{"read past the end of the image"};
    }
    const uint8_t* p_ = nullptr;
    size_t n_ = 0;
};

// One table: `count` records of `stride` bytes, of which this reader knows the first ones.
struct Table {
    Span bytes;
    uint32_t count = 0;
    uint32_t stride = 0;

    // Steps by the stride the image declares, not by the known record size, so extra fields at the
    // end of a record are skipped. With stride 20, record 2 starts at byte 40.
    Span record(uint32_t i) const {
        if (i >= count) throw Corrupt{"record index out of range"};
        return bytes.sub(static_cast<size_t>(i) * stride, stride);
    }
};

// Decodes one image, once: the cursors and the text budget are not reset between runs. Indexes
// that end up in the Library, such as types and references, are copied as they stand and left to
// checkLibrary.
class Reader {
public:
    explicit Reader(Span image) : image_(image) {}

    Library run() {
        readDirectory();
        Library lib;
        readLibrary(lib);
        for (uint32_t i = 0; i < tables_[layout::Imports].count; ++i) {
            Span r = tables_[layout::Imports].record(i);
            Import imp;
            imp.guid = guid(r.u32(0));
            imp.major = r.u16(4);
            imp.minor = r.u16(6);
            imp.lcid = r.u32(8);
            imp.file = str(r.u32(12));
            lib.imports.push_back(std::move(imp));
        }
        for (uint32_t i = 0; i < tables_[layout::ExtRefs].count; ++i) {
            Span r = tables_[layout::ExtRefs].record(i);
            ExtRef ext;
            ext.import = r.u32(0);
            ext.guid = guid(r.u32(4));
            ext.name = str(r.u32(8));
            lib.extRefs.push_back(std::move(ext));
        }
        const Table& descs = tables_[layout::TypeDescs];
        // The directory check has shown that count records fit in the image, so this reservation
        // is bounded by the image size.
        lib.typeDescs.reserve(descs.count);
        for (uint32_t i = 0; i < descs.count; ++i) {
            Span r = descs.record(i);
            lib.typeDescs.push_back(TypeDesc{r.u16(0), r.u32(4)});
        }
        const Table& types = tables_[layout::Types];
        lib.types.reserve(types.count);
        // Types must be read in table order, because the child cursors carry over from one type to
        // the next.
        for (uint32_t i = 0; i < types.count; ++i) lib.types.push_back(readType(types.record(i)));
        return lib;
    }

private:
    void readDirectory() {
        // The magic is tested before the header length, so a foreign file is reported as
        // unsupported and only a cut-off image as corrupt.
        if (image_.size() < 4 || std::memcmp(image_.data(), layout::kMagic, 4) != 0)
            throw Unsupported{"not a type library image"};
        if (image_.size() < layout::kHeaderSize) throw Corrupt{"header truncated"};
        if (image_.u16(4) != layout::kMajor) throw Unsupported{"unknown format version"};
        uint32_t size = image_.u32(8);
        if (size < layout::kHeaderSize || size > image_.size()) throw Corrupt{"image truncated"};
        // Narrows the view to the declared size, putting any trailing bytes out of reach of later
        // reads.
        image_ = image_.sub(0, size);
        // Limits all decoded text together: an image of 1,000 bytes may yield up to 64,000 bytes
        // of strings.
        textBudget_ = static_cast<size_t>(size) * 64;
        uint32_t entries = image_.u32(12);
        // More entries than kTableCount are accepted, and the loop below ignores the extra ones.
        if (entries < layout::kTableCount) throw Corrupt{"table directory too short"};
        if (entries > (size - layout::kHeaderSize) / layout::kDirEntrySize)
            throw Corrupt{"table directory truncated"};
        for (uint32_t t = 0; t < layout::kTableCount; ++t) {
            size_t at = layout::kHeaderSize + static_cast<size_t>(t) * layout::kDirEntrySize;
            uint32_t offset = image_.u32(at), count = image_.u32(at + 4), stride = image_.u32(at + 8);
            // With at least the known size, each fixed field offset used later lies inside its
            // record.
            if (stride < layout::kRecordSize[t]) throw Corrupt{"record size too small"};
            // Widened to 64 bits because the product can wrap: 0x10000000 records of 16 bytes
            // would come out as 0 in 32 bits.
            uint64_t bytes = static_cast<uint64_t>(count) * stride;
            if (offset > size || bytes > size - offset) throw Corrupt{"table outside the image"};
            tables_[t] = Table{image_.sub(offset, static_cast<size_t>(bytes)), count, stride};
        }
        if (tables_[layout::LibraryRec].count != 1) throw Corrupt{"no library record"};
    }

    // kNone becomes an empty string, so the Library does not distinguish a missing string from an
    // empty one.
    std::string str(uint32_t ref) const {
        if (ref == kNone) return {};
        const Span& s = tables_[layout::Strings].bytes;
        uint32_t len = s.u32(ref);
        Span body = s.sub(static_cast<size_t>(ref) + 4, len);
        // Strings are shared between records; a forged image could make every record name one
        // huge string. Legitimate images decode to a small multiple of their size.
        if (len > textBudget_) throw Corrupt{"strings larger than the image allows"};
        // Charged at each use and not once per stored string: ten records naming the same 100-byte
        // string cost 1,000.
        textBudget_ -= len;
        std::string text(reinterpret_cast<const char*>(body.data()), len);
        if (!isValidUtf8(text)) throw Corrupt{"string is not UTF-8"};
        return text;
    }

    GUID guid(uint32_t index) const {
        Span r = tables_[layout::Guids].record(index);
        GUID g;
        g.Data1 = r.u32(0);
        g.Data2 = r.u16(4);
        g.Data3 = r.u16(6);
        for (int k = 0; k < 8; ++k) g.Data4[k] = r.u8(8 + k);
        return g;
    }

    // Returns nothing for kNone, which is how a parameter without a default and a variable without
    // a constant are stored.
    std::optional<Value> value(uint32_t index) const {
        if (index == kNone) return std::nullopt;
        Span r = tables_[layout::Values].record(index);
        Value v;
        v.vt = r.u16(0);
        uint64_t payload = r.u64(8);
        switch (v.vt) {
        // The payload is the bit pattern of a double even for VT_R4, so it is copied, not
        // converted.
        case VT_R4: case VT_R8: case VT_DATE: std::memcpy(&v.d, &payload, 8); break;
        case VT_BSTR: {
            // Tested before narrowing, since a payload of 0x100000005 would otherwise be cut to
            // offset 5.
            if (payload > UINT32_MAX) throw Corrupt{"bad string reference in a value"};
            v.s = str(static_cast<uint32_t>(payload));
            break;
        }
        // Unknown kinds land here as well; checkValue refuses them afterwards.
        default: v.i = static_cast<int64_t>(payload); break;
        }
        return v;
    }

    void readLibrary(Library& lib) const {
        Span r = tables_[layout::LibraryRec].record(0);
        lib.guid = guid(r.u32(0));
        lib.name = str(r.u32(4));
        lib.doc = str(r.u32(8));
        lib.helpFile = str(r.u32(12));
        lib.helpContext = r.u32(16);
        lib.lcid = r.u32(20);
        lib.syskind = r.u32(24);
        lib.major = r.u16(28);
        lib.minor = r.u16(30);
        lib.flags = r.u16(32);
    }

    TypeEntry readType(Span r) {
        TypeEntry t;
        t.kind = r.u32(0);
        t.name = str(r.u32(4));
        t.doc = str(r.u32(8));
        t.helpContext = r.u32(12);
        t.guid = guid(r.u32(16));
        t.flags = r.u16(20);
        t.major = r.u16(22);
        t.minor = r.u16(24);
        t.vtblSlots = r.u16(26);
        uint32_t firstFunc = r.u32(28);
        uint16_t funcCount = r.u16(32), varCount = r.u16(34);
        uint32_t firstVar = r.u32(36), firstImpl = r.u32(40);
        uint16_t implCount = r.u16(44);
        // The stored index must equal the running cursor. If the first type owns three functions,
        // the second must give 3, even when it has no functions itself.
        expect(nextFunc_, firstFunc);
        for (uint32_t k = 0; k < funcCount; ++k) t.funcs.push_back(readFunc(nextFunc_++));
        expect(nextVar_, firstVar);
        for (uint32_t k = 0; k < varCount; ++k) {
            Span v = tables_[layout::Vars].record(nextVar_++);
            Var var;
            var.memid = static_cast<int32_t>(v.u32(0));
            var.name = str(v.u32(4));
            var.doc = str(v.u32(8));
            var.helpContext = v.u32(12);
            var.flags = v.u16(16);
            var.varkind = v.u16(18);
            var.type = v.u32(20);
            var.value = value(v.u32(24));
            t.vars.push_back(std::move(var));
        }
        expect(nextImpl_, firstImpl);
        for (uint32_t k = 0; k < implCount; ++k) {
            // The count is not tested beforehand: record() throws as soon as the cursor passes the
            // end of the table.
            Span m = tables_[layout::Impls].record(nextImpl_++);
            t.impls.push_back(ImplType{m.u32(0), m.u32(4)});
        }
        return t;
    }

    Func readFunc(uint32_t i) {
        Span r = tables_[layout::Funcs].record(i);
        Func f;
        // Member ids are signed, so 0xFFFFFFFC becomes -4.
        f.memid = static_cast<int32_t>(r.u32(0));
        f.name = str(r.u32(4));
        f.doc = str(r.u32(8));
        f.helpContext = r.u32(12);
        f.invkind = r.u16(16);
        f.funckind = r.u16(18);
        f.flags = r.u16(20);
        f.slot = r.u16(22);
        uint16_t paramCount = r.u16(24);
        // The cast restores the sign: 0xFFFF becomes -1, the vararg mark.
        f.optCount = static_cast<int16_t>(r.u16(26));
        uint32_t firstParam = r.u32(28);
        f.returnType = r.u32(32);
        expect(nextParam_, firstParam);
        // The subtraction cannot wrap: firstParam equals the cursor, which never gets past the
        // table's count without record() throwing. The test comes before the reservation so that
        // it covers only existing records.
        if (paramCount > tables_[layout::Params].count - firstParam) throw Corrupt{"parameters outside their table"};
        f.params.reserve(paramCount);
        for (uint32_t k = 0; k < paramCount; ++k) {
            Span p = tables_[layout::Params].record(nextParam_++);
            Param param;
            param.name = str(p.u32(0));
            param.flags = p.u16(4);
            param.type = p.u32(8);
            param.defaultValue = value(p.u32(12));
            f.params.push_back(std::move(param));
        }
        return f;
    }

    // Child records follow each other in the order of their owners, so each record is decoded
    // once and decoding stays linear in the image size whatever the counts say.
    static void expect(uint32_t& cursor, uint32_t first) {
        if (first != cursor) throw Corrupt{"child records out of order"};
    }

    Span image_;
    Table tables_[layout::kTableCount];
    // Shared by all types and functions of the image, which is what ties each child record to one
    // owner.
    uint32_t nextFunc_ = 0, nextVar_ = 0, nextImpl_ = 0, nextParam_ = 0;
    // Mutable because str() spends it while being const.
    mutable size_t textBudget_ = 0;
};

}  // namespace

// Turns every failure into an empty result with a code and text, so no decoding exception reaches
// the caller. error may be null and is left untouched on success.
std::optional<Library> read(std::span<const uint8_t> image, ReadError* error) {
    auto fail = [&](HRESULT hr, std::string what) -> std::optional<Library> {
        if (error) *error = ReadError{hr, std::move(what)};
        return std::nullopt;
    };
    try {
        Library lib = Reader(Span(image.data(), image.size())).run();
        if (auto problem = checkLibrary(lib)) return fail(TYPE_E_INVDATAREAD, *problem);
        // Must follow checkLibrary, because baseLoop indexes types and imports without testing
        // them.
        if (auto loop = baseLoop(lib)) return fail(TYPE_E_CIRCULARTYPE, *loop);
        return lib;
    } catch (const Unsupported& u) {
        return fail(TYPE_E_UNSUPFORMAT, u.what);
    } catch (const Corrupt& c) {
        return fail(TYPE_E_INVDATAREAD, c.what);
    } catch (const std::bad_alloc&) {
        return fail(E_OUTOFMEMORY, "out of memory");
    } catch (...) {
        return fail(TYPE_E_INVDATAREAD, "unreadable image");
    }
}

}  // namespace rt::tlb
