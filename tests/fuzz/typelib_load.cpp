// The type-library loader: an image in memory (rt::loadTypeLibImage) or, for input that starts
// like an ELF file, a library file whose .typelib section LoadTypeLib reads. A library that loads
// must answer every call on every ITypeInfo consistently, and the image format's reader and writer
// must agree on it.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <span>
#include <vector>

#include "autort/string.hpp"
#include "autort/typelib.hpp"
#include "autort/typelib_image.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using fuzz::check;

namespace {

// Both load paths check a failing result against this list, so a refusal with a code outside it
// stops the run as a finding.
bool isLoadError(HRESULT hr) {
    return hr == TYPE_E_INVDATAREAD || hr == TYPE_E_UNSUPFORMAT || hr == TYPE_E_CANTLOADLIBRARY ||
           hr == TYPE_E_CIRCULARTYPE || hr == E_OUTOFMEMORY;
}

// Owns the strings that GetNames hands out. count is both what GetNames writes and the number of
// items that clear frees, so clear must run before the same object is passed again: the next call
// overwrites the slots, and strings still in them would leak. The 64 slots match the limit given
// in each GetNames call.
class Names {
public:
    ~Names() { clear(); }
    void clear() {
        for (UINT k = 0; k < count; ++k) SysFreeString(items[k]);
        count = 0;
    }
    BSTR items[64] = {};
    UINT count = 0;
};

// Gives "?" when the lookup fails. Callers that follow a reference drop the text, since there the
// call itself is what is exercised.
std::string nameOf(ITypeInfo* info, MEMBERID memid) {
    rt::Bstr name;
    if (FAILED(info->GetDocumentation(memid, name.put(), nullptr, nullptr, nullptr))) return "?";
    return rt::toUtf8(name.str());
}

// Follows pointers and arrays to their element by recursion: a pointer to a pointer to a
// user-defined type is visited at depths 0, 1 and 2. Reaching depth 64 counts as a cycle.
void typeDesc(ITypeInfo* owner, const TYPEDESC& t, int depth) {
    check(depth < 64, "type description nested without end");
    if (t.vt == VT_PTR || t.vt == VT_SAFEARRAY) {
        check(t.lptdesc != nullptr, "pointer type without its element");
        typeDesc(owner, *t.lptdesc, depth + 1);
    } else if (t.vt == VT_USERDEFINED) {
        rt::ComPtr<ITypeInfo> ref;
        // A reference that does not resolve is accepted, as the type may lie in an import that the
        // empty registry cannot find.
        if (SUCCEEDED(owner->GetRefTypeInfo(t.hreftype, ref.put()))) nameOf(ref.get(), MEMBERID_NIL);
    }
}

// index must be the position at which lib returned info, because the containing library's answer
// is compared with both.
void walkType(ITypeLib* lib, UINT index, ITypeInfo* info) {
    TYPEATTR* a = nullptr;
    check(info->GetTypeAttr(&a) == S_OK && a, "GetTypeAttr");
    rt::ComPtr<ITypeLib> owner;
    // Starts at 99 so that an index left unwritten is not taken for a correct 0.
    UINT at = 99;
    check(info->GetContainingTypeLib(owner.put(), &at) == S_OK && owner.get() == lib && at == index,
          "GetContainingTypeLib");
    std::string typeName = nameOf(info, MEMBERID_NIL);
    // Only success is required, not that the same type comes back.
    if (a->guid != IID_NULL) {
        rt::ComPtr<ITypeInfo> byGuid;
        check(lib->GetTypeInfoOfGuid(a->guid, byGuid.put()) == S_OK, "GetTypeInfoOfGuid of a type's own GUID");
    }
    Names names;
    std::map<MEMBERID, SHORT> firstParams;
    for (UINT f = 0; f < a->cFuncs; ++f) {
        FUNCDESC* fd = nullptr;
        check(info->GetFuncDesc(f, &fd) == S_OK && fd, "GetFuncDesc below cFuncs");
        for (SHORT p = 0; p < fd->cParams; ++p) typeDesc(info, fd->lprgelemdescParam[p].tdesc, 0);
        typeDesc(info, fd->elemdescFunc.tdesc, 0);
        names.clear();
        check(info->GetNames(fd->memid, names.items, 64, &names.count) == S_OK, "GetNames of a member");
        // A property's get and put share a member id: the names are those of the first of them.
        auto first = firstParams.try_emplace(fd->memid, fd->cParams).first->second;
        // The limit is the member's own name plus one per parameter. try_emplace keeps the first
        // count stored for an id: if a get with 0 parameters precedes a put with 1, both visits
        // allow a single name.
        check(names.count >= 1 && names.count <= static_cast<UINT>(first) + 1, "GetNames count");
        std::string member = nameOf(info, fd->memid);
        // MEMBERID_NIL asks GetDocumentation for the type itself.
        check(fd->memid == MEMBERID_NIL || rt::toUtf8(rt::fromBstr(names.items[0])) == member,
              "GetNames and GetDocumentation disagree: " + rt::toUtf8(rt::fromBstr(names.items[0])) + " / " + member);
        // The name goes through a NUL-terminated parameter, so one with a NUL inside would be cut
        // short. The result of the lookup is not checked.
        if (!member.empty() && member.find('\0') == std::string::npos && !(fd->wFuncFlags & FUNCFLAG_FRESTRICTED)) {
            rt::String wide = rt::fromUtf8(member);
            LPOLESTR asked = wide.data();
            MEMBERID id = 0;
            info->GetIDsOfNames(&asked, 1, &id);
        }
        info->ReleaseFuncDesc(fd);
    }
    for (UINT v = 0; v < a->cVars; ++v) {
        VARDESC* vd = nullptr;
        check(info->GetVarDesc(v, &vd) == S_OK && vd, "GetVarDesc below cVars");
        typeDesc(info, vd->elemdescVar.tdesc, 0);
        names.clear();
        check(info->GetNames(vd->memid, names.items, 64, &names.count) == S_OK && names.count >= 1,
              "GetNames of a variable");
        info->ReleaseVarDesc(vd);
    }
    for (UINT i = 0; i < a->cImplTypes; ++i) {
        HREFTYPE ref = 0;
        INT flags = 0;
        check(info->GetRefTypeOfImplType(i, &ref) == S_OK, "GetRefTypeOfImplType below cImplTypes");
        check(info->GetImplTypeFlags(i, &flags) == S_OK, "GetImplTypeFlags below cImplTypes");
        rt::ComPtr<ITypeInfo> other;
        if (SUCCEEDED(info->GetRefTypeInfo(ref, other.put()))) nameOf(other.get(), MEMBERID_NIL);
    }
    // A member no type has: the lookup walks every base, and ends.
    names.clear();
    // Failure is a valid answer here, but success without a name is not.
    check(FAILED(info->GetNames(0x7FFF1234, names.items, 64, &names.count)) || names.count >= 1, "GetNames");
    names.clear();
    rt::Bstr none;
    info->GetDocumentation(0x7FFF1234, none.put(), nullptr, nullptr, nullptr);
    HREFTYPE vtable = 0;
    // Index -1 asks a dual interface for its other view. Types without one fail the call and skip
    // the block.
    if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtable))) {
        rt::ComPtr<ITypeInfo> view;
        check(info->GetRefTypeInfo(vtable, view.put()) == S_OK, "the vtable view of a dual interface");
        TYPEATTR* va = nullptr;
        check(view->GetTypeAttr(&va) == S_OK && va->typekind == TKIND_INTERFACE, "the vtable view's kind");
        view->ReleaseTypeAttr(va);
    }
    // Released only here because the loops above read their limits from it.
    info->ReleaseTypeAttr(a);

    // A name holding NUL cannot be asked for through these NUL-terminated parameters.
    if (!typeName.empty() && typeName.find('\0') == std::string::npos) {
        rt::String wide = rt::fromUtf8(typeName);
        BOOL found = 0;
        check(lib->IsName(wide.data(), 0, &found) == S_OK && found, "IsName of a type's name");
        ITypeInfo* infos[4] = {};
        MEMBERID ids[4] = {};
        // Goes in as the room in both arrays and comes back as the number of matches, each holding
        // a reference that the loop below releases.
        USHORT count = 4;
        check(lib->FindName(wide.data(), 0, infos, ids, &count) == S_OK && count >= 1, "FindName of a type's name");
        for (USHORT k = 0; k < count; ++k) infos[k]->Release();
    }
}

void walk(ITypeLib* lib) {
    TLIBATTR* la = nullptr;
    check(lib->GetLibAttr(&la) == S_OK && la, "GetLibAttr");
    lib->ReleaseTLibAttr(la);
    UINT count = lib->GetTypeInfoCount();
    // Index -1 is the library itself. With 2 types, i runs from -1 to 2 and only 2 must fail. The
    // casts keep the comparisons signed: against an unsigned count, -1 would become the largest
    // value and the loop would never start.
    for (INT i = -1; i <= static_cast<INT>(count); ++i) {
        rt::Bstr name, doc, help;
        DWORD context = 0;
        HRESULT hr = lib->GetDocumentation(i, name.put(), doc.put(), &context, help.put());
        check((hr == S_OK) == (i < static_cast<INT>(count)), "ITypeLib::GetDocumentation range");
    }
    for (UINT i = 0; i < count; ++i) {
        rt::ComPtr<ITypeInfo> info;
        check(lib->GetTypeInfo(i, info.put()) == S_OK, "GetTypeInfo below the count");
        TYPEKIND kind;
        check(lib->GetTypeInfoType(i, &kind) == S_OK, "GetTypeInfoType below the count");
        walkType(lib, i, info.get());
    }
    rt::ComPtr<ITypeInfo> beyond;
    check(lib->GetTypeInfo(count, beyond.put()) == TYPE_E_ELEMENTNOTFOUND, "GetTypeInfo past the count");
}

// The reader and the writer of the format agree: what one reads, the other writes back the same.
void roundTrip(std::span<const uint8_t> image) {
    rt::tlb::ReadError err{};
    auto lib = rt::tlb::read(image, &err);
    check(lib.has_value(), "the loader took an image that the format's reader refuses");
    // The input's own bytes are not compared with this output; only the second writing must match
    // the first.
    std::vector<uint8_t> again = rt::tlb::write(*lib);
    auto back = rt::tlb::read(again, &err);
    // Compared as images: a NaN default value is not equal to itself.
    check(back && rt::tlb::write(*back) == again, "the image of a loaded library reads back different: " + err.what);
}

}  // namespace

// Runs once before the first input, so the variables are in place before any library is loaded.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Imports are looked up in the registry: private, empty ones.
    setenv("AUTOMATION_REGISTRY", (fuzz::scratchDir() + "/registry.reg").c_str(), 1);
    setenv("AUTOMATION_MACHINE_REGISTRY", (fuzz::scratchDir() + "/machine.reg").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    rt::ComPtr<ITypeLib> lib;
    // The size test keeps memcmp within short inputs. The literal is split because E is a hex
    // digit and would otherwise be read as part of the \x7f escape.
    if (size >= 4 && std::memcmp(data, "\x7f" "ELF", 4) == 0) {
        std::string path = fuzz::scratchDir() + "/input.so";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // LoadTypeLib opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        HRESULT hr = LoadTypeLib(rt::fromUtf8(path).c_str(), lib.put());
        check(SUCCEEDED(hr) || isLoadError(hr), "LoadTypeLib failed with an unexpected code");
        // The walk below runs after the file's name is gone, so a loaded library has to answer
        // without opening the path again.
        unlink(path.c_str());
    } else {
        HRESULT hr = rt::loadTypeLibImage(bytes, lib.put());
        check(SUCCEEDED(hr) || isLoadError(hr), "loadTypeLibImage failed with an unexpected code");
        // Only this branch has the bare image at hand; in the other, the bytes are a whole ELF
        // file.
        if (SUCCEEDED(hr)) roundTrip(bytes);
    }
    if (lib) walk(lib.get());
    return 0;
}
