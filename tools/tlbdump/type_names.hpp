// Type descriptions and values as IDL spells them, and the small helpers both listings read type
// information with.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "autort/oleauto.h"
#include "autort/ptr.hpp"
#include "autort/typelib.hpp"

namespace tlbdump {

// A type's (memid MEMBERID_NIL) or member's name and documentation.
struct Doc {
    std::string name, doc;
    DWORD context = 0;
};
Doc documentation(ITypeInfo* info, MEMBERID memid);

// A type's attributes, released with the object.
struct TypeAttr {
    explicit TypeAttr(ITypeInfo* info) : info_(info) {
        if (FAILED(info->GetTypeAttr(&attr))) throw std::runtime_error("GetTypeAttr failed");
    }
    TypeAttr(const TypeAttr&) = delete;
    TypeAttr& operator=(const TypeAttr&) = delete;
    ~TypeAttr() { info_->ReleaseTypeAttr(attr); }
    const TYPEATTR* operator->() const { return attr; }
    ITypeInfo* info_;
    TYPEATTR* attr = nullptr;
};

// The index-th type a coclass implements, with its IMPLTYPEFLAGS; throws when it cannot be read.
struct ImplementedType {
    rt::ComPtr<ITypeInfo> info;
    INT flags = 0;
};
ImplementedType implementedType(ITypeInfo* coclass, UINT index, const std::string& coclassName);

// "0x" and the value in upper-case hex, zero-padded to digits.
std::string hex(uint32_t v, int digits);

// The IDL spelling of a type; a user-defined type by its name (resolved through owner).
std::string typeName(ITypeInfo* owner, const TYPEDESC& t);
// A default or constant value as an IDL literal.
std::string literal(const VARIANT& v);
std::string quoted(const std::string& text);
std::string utf8(BSTR b);

}  // namespace tlbdump
