/*
 * Validates a decoded library and reports the first broken rule as text, with nothing returned
 * when every rule holds. checkLibrary goes through the library's own strings and external
 * references, then the type descriptions in index order, and last the types with their members.
 * baseLoop follows references without testing their indexes, so it may only run on a library that
 * checkLibrary has accepted. isValidUtf8 backs the text checks, and Library::intern adds type
 * descriptions while keeping equal ones at a single index.
 */
#include "typelib/format/check.hpp"

#include <limits>
#include <map>

namespace rt::tlb {
namespace {

// Kinds a stored constant may have, which differ from those in isTypeDescKind. VT_VARIANT,
// VT_DECIMAL and VT_PTR can describe a type but not a value, while VT_EMPTY and VT_NULL can only
// be values.
bool isValueKind(VARTYPE vt) {
    switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_BSTR: case VT_ERROR: case VT_BOOL: case VT_I1: case VT_UI1: case VT_UI2:
    case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        return true;
    default:
        return false;
    }
}

bool inRange(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// Integral payloads are held in 64 bits whatever their kind, so each must fit the narrower kind it
// claims. For example, 255 passes as VT_UI1, but 256 and -1 are refused.
std::optional<std::string> checkValue(const Value& v) {
    if (!isValueKind(v.vt)) return "value of an unsupported kind " + std::to_string(v.vt);
    bool ok = true;
    switch (v.vt) {
    case VT_I1: ok = inRange(v.i, INT8_MIN, INT8_MAX); break;
    case VT_UI1: ok = inRange(v.i, 0, UINT8_MAX); break;
    case VT_I2: ok = inRange(v.i, INT16_MIN, INT16_MAX); break;
    case VT_UI2: ok = inRange(v.i, 0, UINT16_MAX); break;
    case VT_I4: case VT_INT: case VT_ERROR: ok = inRange(v.i, INT32_MIN, INT32_MAX); break;
    case VT_UI4: case VT_UINT: ok = inRange(v.i, 0, UINT32_MAX); break;
    // VARIANT_TRUE is -1, so a payload of 1 is refused.
    case VT_BOOL: ok = v.i == 0 || v.i == -1; break;
    case VT_EMPTY: case VT_NULL: ok = v.i == 0; break;
    // VT_I8, VT_UI8 and VT_CY fill all 64 bits, so no payload is out of range; a VT_UI8 above
    // INT64_MAX merely looks negative in v.i.
    default: break;
    }
    if (!ok) return "value " + std::to_string(v.i) + " out of range for its kind";
    if (v.vt == VT_BSTR && !isValidUtf8(v.s)) return "value text is not UTF-8";
    return std::nullopt;
}

bool isTypeDescKind(VARTYPE vt) {
    switch (vt) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_UNKNOWN:
    case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT: case VT_VOID: case VT_HRESULT: case VT_PTR: case VT_SAFEARRAY:
    case VT_USERDEFINED: case VT_LPSTR: case VT_LPWSTR:
        return true;
    default:
        return false;
    }
}

// Each check returns a message on failure and nothing on success, so callers pass the first
// failure straight up. The checker keeps a reference to the library, which must outlive it and
// stay unchanged during run().
class Checker {
public:
    explicit Checker(const Library& lib) : lib_(lib) {}

    std::optional<std::string> run() {
        if (auto e = text(lib_.name, "library name")) return e;
        if (auto e = text(lib_.doc, "library doc string")) return e;
        if (auto e = text(lib_.helpFile, "library help file")) return e;
        // SYSKIND values run from 0 to SYS_WIN64 (3), so an upper bound is enough.
        if (lib_.syskind > SYS_WIN64) return "unknown system kind";
        for (const Import& imp : lib_.imports)
            if (auto e = text(imp.file, "import file name")) return e;
        for (const ExtRef& ext : lib_.extRefs) {
            // baseLoop later indexes the imports with this number and does not test it again.
            if (ext.import >= lib_.imports.size()) return "external reference to a missing import";
            if (auto e = text(ext.name, "external type name")) return e;
        }
        // A reference keeps its index in the kRefIndexMask bits, so a longer table would hold
        // entries that no reference could name.
        if (lib_.types.size() > kRefIndexMask) return "too many types";
        if (lib_.extRefs.size() > kRefIndexMask) return "too many external references";
        // A plain description counts as depth 1, so a pointer to it has depth 2.
        depth_.assign(lib_.typeDescs.size(), 1);
        // Ascending order is required: typeDesc(i) reads the depth of a lower index, which must be
        // final by then.
        for (size_t i = 0; i < lib_.typeDescs.size(); ++i)
            if (auto e = typeDesc(i)) return e;
        for (const TypeEntry& t : lib_.types)
            if (auto e = type(t)) return "type '" + t.name + "': " + *e;
        return std::nullopt;
    }

private:
    static std::optional<std::string> text(const std::string& s, const char* what) {
        if (!isValidUtf8(s)) return std::string(what) + " is not UTF-8";
        if (s.size() > 0xFFFFFF) return std::string(what) + " too long";
        return std::nullopt;
    }

    // Accepts a local or external reference. The index is tested before the target type is looked
    // up, and a vtable view of a local type also needs that type to be a dual interface.
    std::optional<std::string> ref(uint32_t r) const {
        if (isExternal(r)) {
            // Whether an external type is dual is known only once its library is loaded.
            if (refIndex(r) >= lib_.extRefs.size()) return "reference to a missing external type";
            return std::nullopt;
        }
        if (refIndex(r) >= lib_.types.size()) return "reference to a missing type";
        const TypeEntry& t = lib_.types[refIndex(r)];
        if (isVtableView(r) && !(t.kind == TKIND_INTERFACE && (t.flags & TYPEFLAG_FDUAL)))
            return "vtable view of a type that is not a dual interface";
        return std::nullopt;
    }

    std::optional<std::string> typeDesc(size_t i) {
        const TypeDesc& d = lib_.typeDescs[i];
        if (!isTypeDescKind(d.vt)) return "type description of unsupported kind " + std::to_string(d.vt);
        if (d.vt == VT_PTR || d.vt == VT_SAFEARRAY) {
            // An element must have a smaller index than its owner, so its depth is already known
            // here. Record 0 can therefore never be a pointer or an array.
            if (d.operand >= i) return "type description refers forward";
            // Real types nest a few levels; a bound keeps every copy of a description small.
            depth_[i] = depth_[d.operand] + 1;
            // With a limit of 16, fifteen pointers around a plain type reach depth 16 and pass; a
            // sixteenth is refused.
            if (depth_[i] > kMaxTypeDepth) return "type description nested too deeply";
        } else if (d.vt == VT_USERDEFINED) {
            // A user-defined description stays at depth 1, because it names a type and not another
            // description.
            return ref(d.operand);
        } else if (d.operand != 0) {
            return "type description with a stray operand";
        }
        return std::nullopt;
    }

    std::optional<std::string> typeIndex(uint32_t t) const {
        if (t >= lib_.typeDescs.size()) return "missing type description";
        return std::nullopt;
    }

    std::optional<std::string> param(const Param& p) const {
        if (auto e = text(p.name, "parameter name")) return e;
        if (auto e = typeIndex(p.type)) return e;
        // 0x7F covers the seven PARAMFLAG bits, from PARAMFLAG_FIN (0x1) to PARAMFLAG_FHASCUSTDATA
        // (0x40).
        if (p.flags & ~0x7F) return "unknown parameter flags";
        bool hasDefault = (p.flags & PARAMFLAG_FHASDEFAULT) != 0;
        // The flag and the stored value must be both present or both absent, so later code may
        // test either one.
        if (hasDefault != p.defaultValue.has_value()) return "default value and flags disagree";
        if (p.defaultValue) return checkValue(*p.defaultValue);
        return std::nullopt;
    }

    // Needs the owning type, whose kind decides which function kinds are legal and whether the
    // vtable slot counts. The slot of a dispatch member is not examined.
    std::optional<std::string> func(const TypeEntry& t, const Func& f) const {
        if (auto e = text(f.name, "member name")) return e;
        if (auto e = text(f.doc, "member doc string")) return e;
        if (f.invkind != INVOKE_FUNC && f.invkind != INVOKE_PROPERTYGET &&
            f.invkind != INVOKE_PROPERTYPUT && f.invkind != INVOKE_PROPERTYPUTREF)
            return "member '" + f.name + "' has an unknown invoke kind";
        if (t.kind == TKIND_DISPATCH) {
            if (f.funckind != FUNC_DISPATCH) return "member '" + f.name + "' is not a dispatch member";
        } else {
            if (f.funckind != FUNC_PUREVIRTUAL && f.funckind != FUNC_VIRTUAL)
                return "member '" + f.name + "' is not a virtual member";
            // Slots are zero-based: with vtblSlots at 10, the last one allowed is 9.
            if (f.slot >= t.vtblSlots) return "member '" + f.name + "' lies outside the vtable";
        }
        // FUNCDESC counts parameters in a SHORT, whose largest value is 0x7FFF. The limit also
        // keeps the cast to int below exact.
        if (f.params.size() > 0x7FFF) return "too many parameters";
        // -1 marks a vararg function; otherwise the count runs from 0 to the number of parameters,
        // so three parameters allow -1 to 3.
        if (f.optCount < -1 || f.optCount > static_cast<int>(f.params.size()))
            return "member '" + f.name + "' has a bad optional count";
        if (auto e = typeIndex(f.returnType)) return e;
        for (const Param& p : f.params)
            if (auto e = param(p)) return "member '" + f.name + "': " + *e;
        return std::nullopt;
    }

    std::optional<std::string> var(const TypeEntry& t, const Var& v) const {
        if (auto e = text(v.name, "constant name")) return e;
        if (auto e = text(v.doc, "constant doc string")) return e;
        if (auto e = typeIndex(v.type)) return e;
        // type() has already refused variables on interfaces and coclasses, so whatever is not an
        // enum here is a dispinterface, whose properties must carry no value.
        if (t.kind == TKIND_ENUM) {
            if (v.varkind != VAR_CONST || !v.value) return "enum member '" + v.name + "' is not a constant";
            return checkValue(*v.value);
        }
        if (v.varkind != VAR_DISPATCH || v.value) return "property '" + v.name + "' is not a dispatch property";
        return std::nullopt;
    }

    std::optional<std::string> type(const TypeEntry& t) const {
        if (auto e = text(t.name, "type name")) return e;
        if (auto e = text(t.doc, "type doc string")) return e;
        // The format stores these counts in 16 bits, so a larger one could not be written.
        if (t.funcs.size() > 0xFFFF || t.vars.size() > 0xFFFF || t.impls.size() > 0xFFFF)
            return "too many members";
        // The kind is settled before the member loops, which depend on it: func() treats every
        // owner that is not a dispinterface as an interface with a vtable.
        switch (t.kind) {
        case TKIND_ENUM:
            if (!t.funcs.empty() || !t.impls.empty()) return "an enum has only constants";
            break;
        case TKIND_INTERFACE:
            if (!t.vars.empty() || t.impls.size() > 1) return "an interface has functions and one base";
            break;
        case TKIND_DISPATCH:
            if (t.impls.size() > 1) return "a dispinterface has one base";
            break;
        case TKIND_COCLASS:
            if (!t.funcs.empty() || !t.vars.empty()) return "a coclass has only implemented types";
            break;
        default:
            return "unsupported type kind";
        }
        if ((t.flags & TYPEFLAG_FDUAL) && t.kind != TKIND_INTERFACE) return "only an interface can be dual";
        for (const Func& f : t.funcs)
            if (auto e = func(t, f)) return e;
        for (const Var& v : t.vars)
            if (auto e = var(t, v)) return e;
        for (const ImplType& im : t.impls) {
            if (auto e = ref(im.ref)) return e;
            // The low four bits are the known IMPLTYPEFLAG values, 0x1 to 0x8.
            if (im.flags & ~0xFu) return "unknown implemented-type flags";
        }
        return std::nullopt;
    }

    const Library& lib_;
    std::vector<uint32_t> depth_;
};

}  // namespace

// Decodes each sequence to its code point, because the byte patterns alone would let overlong
// forms and surrogates through. Empty text is valid.
bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t n;
        uint32_t cp;
        // n is the number of continuation bytes and cp starts with the payload bits of the lead
        // byte. E2 82 AC gives n = 2 and cp = 0x2, then 0x82, then 0x20AC. A stray continuation
        // byte, or a lead byte of F8 and above, matches no pattern.
        if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
        else return false;
        // The sequence needs n + 1 bytes including the lead, so n or fewer left means it is cut
        // off.
        if (s.size() - i <= n) return false;
        for (size_t k = 1; k <= n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        // kMin holds the smallest code point that needs n continuation bytes. C0 80 decodes to 0,
        // below 0x80, and is refused as overlong.
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

std::optional<std::string> checkLibrary(const Library& library) { return Checker(library).run(); }

std::optional<std::string> baseLoop(const Library& lib) {
    constexpr uint32_t kOutside = kNone;
    auto key = [](const GUID& g) { return std::string(reinterpret_cast<const char*>(&g), sizeof g); };
    std::map<std::string, uint32_t> firstOfGuid;  // GetTypeInfoOfGuid finds the first
    for (uint32_t k = 0; k < lib.types.size(); ++k) firstOfGuid.emplace(key(lib.types[k].guid), k);
    // The local type each interface derives from, as the loader resolves it; kOutside when the
    // base lies in another library or there is none.
    std::vector<uint32_t> base(lib.types.size(), kOutside);
    for (uint32_t t = 0; t < lib.types.size(); ++t) {
        const TypeEntry& e = lib.types[t];
        // The implemented types of a coclass are not bases, so only interfaces and dispinterfaces
        // get an entry.
        if ((e.kind != TKIND_INTERFACE && e.kind != TKIND_DISPATCH) || e.impls.empty()) continue;
        uint32_t ref = e.impls[0].ref;
        if (!isExternal(ref)) {
            base[t] = refIndex(ref);
            continue;
        }
        // Both this index and ext.import below are used untested, relying on checkLibrary.
        const ExtRef& ext = lib.extRefs[refIndex(ref)];
        // The format library stands without libautort, whose operator== it cannot call.
        if (key(lib.imports[ext.import].guid) != key(lib.guid) || key(ext.guid) == key(GUID{})) continue;
        // A GUID that no local type carries leaves the base as kOutside, which ends the chain.
        if (auto found = firstOfGuid.find(key(ext.guid)); found != firstOfGuid.end()) base[t] = found->second;
    }
    // OnPath marks types met in the current walk, Ends those whose chain is known to finish.
    enum : uint8_t { Unseen, OnPath, Ends };
    std::vector<uint8_t> state(lib.types.size(), Unseen);
    for (uint32_t start = 0; start < lib.types.size(); ++start) {
        uint32_t t = start;
        // Each type has at most one base, so a walk is a single path. If type 0 derives from 1 and
        // 1 from 0, the walk marks both and comes back to 0 while it is still OnPath, which is the
        // loop.
        while (t != kOutside && state[t] == Unseen) {
            state[t] = OnPath;
            t = base[t];
        }
        if (t != kOutside && state[t] == OnPath)
            return "type '" + lib.types[t].name + "' is its own base, directly or through other types";
        // Retires the finished path, so that a later walk reaching it stops there instead of
        // reporting a loop. Each type is marked once and retired once, which keeps the whole
        // search linear.
        for (t = start; t != kOutside && state[t] == OnPath; t = base[t]) state[t] = Ends;
    }
    return std::nullopt;
}

// Entries are only appended, so indexes handed out earlier stay valid. The element of a pointer or
// array has to be interned first: its index is the operand, and it must be smaller than the
// owner's.
uint32_t Library::intern(TypeDesc desc) {
    for (size_t i = 0; i < typeDescs.size(); ++i)
        if (typeDescs[i] == desc) return static_cast<uint32_t>(i);
    typeDescs.push_back(desc);
    return static_cast<uint32_t>(typeDescs.size() - 1);
}

}  // namespace rt::tlb
