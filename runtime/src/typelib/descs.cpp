/*
 * Builds FUNCDESC and VARDESC structures from the type library's tables, each in a single
 * allocation. A maker first adds up the size of all pieces, then carves them from a Block while
 * fillType and fillValue write the contents. The sizing and filling passes must agree on what they
 * count. The matching free function clears the values inside and deletes the block, and the makers
 * also call it when filling throws halfway.
 */
#include "typelib/descs.hpp"

#include <cstring>
#include <new>

#include "autort/string.hpp"
#include "autort/variant.h"

namespace rt::typelib {
namespace {

// A zeroed allocation handed out in 8-byte aligned pieces; the first piece is the descriptor, so
// freeing the descriptor frees the whole block.
class Block {
public:
    explicit Block(size_t size) : size_(size), base_(static_cast<char*>(::operator new(size))) {
        // The free functions rely on this zeroing: in a half-built descriptor, counts are 0,
        // pointers are null and values are VT_EMPTY.
        std::memset(base_, 0, size);
    }
    template <class T>
    T* take(size_t n = 1) {
        used_ = (used_ + 7) & ~size_t{7};
        T* p = reinterpret_cast<T*>(base_ + used_);
        used_ += sizeof(T) * n;
        if (used_ > size_) throw std::bad_alloc();  // a sizing mistake, never an overrun
        return p;
    }
    char* base() const { return base_; }

private:
    size_t size_;
    size_t used_ = 0;
    // Block has no destructor, so this memory outlives it and belongs to whoever holds the
    // descriptor.
    char* base_;
};

// Counts the TYPEDESCs needed beyond the one embedded in the ELEMDESC: a pointer to a pointer to
// VT_I4 needs 2. It must follow the same kinds as fillType, or the block comes out too small.
// kVoidResult is tested first because it is not used as an index.
size_t extraNodes(const tlb::Library& lib, uint32_t type) {
    if (type == kVoidResult) return 0;
    size_t n = 0;
    for (const tlb::TypeDesc* d = &lib.typeDescs[type]; d->vt == VT_PTR || d->vt == VT_SAFEARRAY;
         d = &lib.typeDescs[d->operand])
        ++n;
    return n;
}

// Rounds up to a multiple of 8, as take does with its offsets: 20 becomes 24 and 24 stays.
size_t pad(size_t n) { return (n + 7) & ~size_t{7}; }

void fillType(const tlb::Library& lib, uint32_t type, TYPEDESC& out, Block& block) {
    if (type == kVoidResult) {
        out.vt = VT_VOID;
        return;
    }
    const tlb::TypeDesc& d = lib.typeDescs[type];
    out.vt = d.vt;
    // For these two kinds the operand is the index of the inner type; for VT_USERDEFINED it is a
    // type reference and is stored as it is.
    if (d.vt == VT_PTR || d.vt == VT_SAFEARRAY) {
        out.lptdesc = block.take<TYPEDESC>();
        fillType(lib, d.operand, *out.lptdesc, block);
    } else if (d.vt == VT_USERDEFINED) {
        out.hreftype = d.operand;
    }
}

void fillValue(const tlb::Value& v, VARIANT& out) {
    out.vt = v.vt;
    switch (v.vt) {
    case VT_I1: out.cVal = static_cast<signed char>(v.i); break;
    case VT_UI1: out.bVal = static_cast<BYTE>(v.i); break;
    case VT_I2: out.iVal = static_cast<SHORT>(v.i); break;
    case VT_UI2: out.uiVal = static_cast<USHORT>(v.i); break;
    case VT_I4: out.lVal = static_cast<LONG>(v.i); break;
    case VT_UI4: out.ulVal = static_cast<ULONG>(v.i); break;
    case VT_INT: out.intVal = static_cast<INT>(v.i); break;
    case VT_UINT: out.uintVal = static_cast<UINT>(v.i); break;
    case VT_I8: out.llVal = v.i; break;
    case VT_UI8: out.ullVal = static_cast<ULONGLONG>(v.i); break;
    case VT_ERROR: out.scode = static_cast<SCODE>(v.i); break;
    case VT_BOOL: out.boolVal = v.i ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_CY: out.cyVal.int64 = v.i; break;
    case VT_R4: out.fltVal = static_cast<float>(v.d); break;
    case VT_R8: out.dblVal = v.d; break;
    case VT_DATE: out.date = v.d; break;
    // If allocation throws, the cleanup runs VariantClear on this value, which must not see
    // VT_BSTR without a string.
    case VT_BSTR:
        out.vt = VT_EMPTY;  // until the string exists
        out.bstrVal = allocBstr(fromUtf8(v.s));
        out.vt = VT_BSTR;
        break;
    // Other kinds keep their vt, with the data left zero by the block.
    default: break;
    }
}

}  // namespace

FUNCDESC* makeFuncDesc(const tlb::Library& lib, const FuncShape& shape) {
    const tlb::Func& f = *shape.func;
    size_t size = pad(sizeof(FUNCDESC)) + pad(sizeof(ELEMDESC) * shape.paramCount);
    // TYPEDESC counts are added without padding, which matches take only while sizeof(TYPEDESC) is
    // a multiple of 8.
    size += sizeof(TYPEDESC) * extraNodes(lib, shape.resultType);
    for (size_t k = 0; k < shape.paramCount; ++k) {
        size += sizeof(TYPEDESC) * extraNodes(lib, f.params[k].type);
        if (f.params[k].defaultValue) size += pad(sizeof(PARAMDESCEX));
    }
    Block block(size);
    auto* fd = block.take<FUNCDESC>();
    try {
        fd->memid = f.memid;
        fd->funckind = shape.funckind;
        fd->invkind = static_cast<INVOKEKIND>(f.invkind);
        fd->callconv = CC_STDCALL;
        fd->cParamsOpt = f.optCount;
        fd->oVft = shape.oVft;
        fd->wFuncFlags = f.flags;
        if (shape.paramCount) fd->lprgelemdescParam = block.take<ELEMDESC>(shape.paramCount);
        // Set after the array exists, because freeFuncDesc walks cParams entries of it when a
        // later step throws.
        fd->cParams = static_cast<SHORT>(shape.paramCount);
        fillType(lib, shape.resultType, fd->elemdescFunc.tdesc, block);
        for (size_t k = 0; k < shape.paramCount; ++k) {
            const tlb::Param& p = f.params[k];
            ELEMDESC& e = fd->lprgelemdescParam[k];
            fillType(lib, p.type, e.tdesc, block);
            e.paramdesc.wParamFlags = p.flags;
            if (p.defaultValue) {
                PARAMDESCEX* ex = block.take<PARAMDESCEX>();
                ex->cBytes = sizeof(PARAMDESCEX);
                // Linked before it is filled, so the cleanup can reach the value.
                e.paramdesc.pparamdescex = ex;
                fillValue(*p.defaultValue, ex->varDefaultValue);
            }
        }
    } catch (...) {
        freeFuncDesc(fd);
        throw;
    }
    return fd;
}

VARDESC* makeVarDesc(const tlb::Library& lib, const tlb::Var& var) {
    // Room for the value is reserved even when the variable has none. It is taken last, so it
    // needs no padding.
    size_t size = pad(sizeof(VARDESC)) + sizeof(TYPEDESC) * extraNodes(lib, var.type) + sizeof(VARIANT);
    Block block(size);
    auto* vd = block.take<VARDESC>();
    try {
        vd->memid = var.memid;
        vd->wVarFlags = var.flags;
        // Must precede the value, since freeVarDesc clears lpvarValue only for VAR_CONST.
        vd->varkind = static_cast<VARKIND>(var.varkind);
        fillType(lib, var.type, vd->elemdescVar.tdesc, block);
        if (var.value) {
            vd->lpvarValue = block.take<VARIANT>();
            fillValue(*var.value, *vd->lpvarValue);
        }
    } catch (...) {
        freeVarDesc(vd);
        throw;
    }
    return vd;
}

void freeFuncDesc(FUNCDESC* desc) noexcept {
    if (!desc) return;
    // String defaults are separate allocations and need clearing one by one; the parameter array
    // and nested types go with the block.
    for (SHORT k = 0; k < desc->cParams; ++k)
        if (PARAMDESCEX* ex = desc->lprgelemdescParam[k].paramdesc.pparamdescex) VariantClear(&ex->varDefaultValue);
    ::operator delete(desc);
}

void freeVarDesc(VARDESC* desc) noexcept {
    if (!desc) return;
    // In a VARDESC, lpvarValue shares a union with oInst, so varkind decides whether it may be
    // read as a pointer.
    if (desc->varkind == VAR_CONST && desc->lpvarValue) VariantClear(desc->lpvarValue);
    ::operator delete(desc);
}

}  // namespace rt::typelib
