// Damaged type libraries: every truncation and every single-bit flip of an image, and damage to
// a library file's ELF structures, give an error HRESULT or a library that answers every call
// consistently. The sanitizer run checks that nothing reads out of bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/support/temp_registry.hpp"
#include "tests/runtime/typelib/widgets_lib.hpp"

namespace {

// Feeds damaged copies of the widgets library to the loaders and exercises whatever still loads.
// readAll supplies the bytes, the tests cut or flip them, and isLoadError decides whether a
// refusal carries an accepted code. A copy that loads goes to walk, which passes each type to
// walkType. Both walkers use ASSERT macros, which only leave the current function, so a caller
// that must stop has to ask HasFatalFailure.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Any other failure code, such as E_FAIL, makes the calling test fail.
bool isLoadError(HRESULT hr) {
    return hr == TYPE_E_INVDATAREAD || hr == TYPE_E_UNSUPFORMAT || hr == TYPE_E_CANTLOADLIBRARY ||
           hr == TYPE_E_CIRCULARTYPE;
}

// Calls that a loaded library must answer are asserted; names, documentation and references to
// other types may fail, since damage can hit what they point to.
void walkType(ITypeInfo* info) {
    TYPEATTR* a = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
    for (UINT f = 0; f < a->cFuncs; ++f) {
        FUNCDESC* fd = nullptr;
        ASSERT_EQ(info->GetFuncDesc(f, &fd), S_OK);
        // The text is dropped; the call is made so that the type descriptor gets read.
        for (SHORT p = 0; p < fd->cParams; ++p) typeText(info, fd->lprgelemdescParam[p].tdesc);
        typeText(info, fd->elemdescFunc.tdesc);
        BSTR names[8] = {};
        UINT count = 0;
        // The strings belong to the caller, and count tells how many of the eight places were
        // filled.
        if (SUCCEEDED(info->GetNames(fd->memid, names, 8, &count)))
            for (UINT k = 0; k < count; ++k) SysFreeString(names[k]);
        BSTR doc = nullptr;
        if (SUCCEEDED(info->GetDocumentation(fd->memid, nullptr, &doc, nullptr, nullptr))) SysFreeString(doc);
        info->ReleaseFuncDesc(fd);
    }
    for (UINT v = 0; v < a->cVars; ++v) {
        VARDESC* vd = nullptr;
        ASSERT_EQ(info->GetVarDesc(v, &vd), S_OK);
        typeText(info, vd->elemdescVar.tdesc);
        info->ReleaseVarDesc(vd);
    }
    for (UINT i = 0; i < a->cImplTypes; ++i) {
        HREFTYPE ref;
        INT flags;
        ASSERT_EQ(info->GetRefTypeOfImplType(i, &ref), S_OK);
        ASSERT_EQ(info->GetImplTypeFlags(i, &flags), S_OK);
        rt::ComPtr<ITypeInfo> other;
        if (SUCCEEDED(info->GetRefTypeInfo(ref, other.put()))) nameOf(other.get());
    }
    HREFTYPE vt;
    // Index -1 asks for the vtable half of a dual interface. Other types refuse it, but a
    // reference that is handed out must resolve to an interface.
    if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &vt))) {
        rt::ComPtr<ITypeInfo> view;
        ASSERT_EQ(info->GetRefTypeInfo(vt, view.put()), S_OK);
        TYPEATTR* va = nullptr;
        ASSERT_EQ(view->GetTypeAttr(&va), S_OK);
        EXPECT_EQ(va->typekind, TKIND_INTERFACE);
        view->ReleaseTypeAttr(va);
    }
    LPOLESTR name = const_cast<LPOLESTR>(u"Name");
    MEMBERID id;
    // The result is ignored, because a type without a member called Name rightly answers with an
    // error.
    info->GetIDsOfNames(&name, 1, &id);
    info->ReleaseTypeAttr(a);
}

void walk(ITypeLib* lib) {
    TLIBATTR* la = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&la), S_OK);
    lib->ReleaseTLibAttr(la);
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        rt::ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfo(i, info.put()), S_OK);
        TYPEKIND kind;
        ASSERT_EQ(lib->GetTypeInfoType(i, &kind), S_OK);
        walkType(info.get());
    }
    // A writable array, since IsName may replace the text with the library's own spelling.
    char16_t probe[] = u"name";
    BOOL found;
    ASSERT_EQ(lib->IsName(probe, 0, &found), S_OK);
}

class Damage : public ::testing::Test {
protected:
    TempRegistry registry;  // a damaged import reference must not reach the user's registry
    std::vector<uint8_t> image = readAll(WIDGETS_TLB);
};

TEST_F(Damage, TheIntactImageAnswersEverything) {
    rt::ComPtr<ITypeLib> lib;
    ASSERT_EQ(rt::loadTypeLibImage(image, lib.put()), S_OK);
    walk(lib.get());
}

TEST_F(Damage, EveryTruncationIsAnError) {
    // Without this an empty or unreadable file would let the loop below pass with nothing tried.
    ASSERT_GT(image.size(), 1000u);
    for (size_t len = 0; len < image.size(); ++len) {
        ITypeLib* lib = nullptr;
        HRESULT hr = rt::loadTypeLibImage(std::span<const uint8_t>(image.data(), len), &lib);
        EXPECT_TRUE(isLoadError(hr)) << "length " << len << " gave " << std::hex << hr;
        EXPECT_EQ(lib, nullptr);
        if (lib) lib->Release();
    }
}

TEST_F(Damage, EveryBitFlipIsAnErrorOrAWorkingLibrary) {
    size_t refused = 0;
    for (size_t bit = 0; bit < image.size() * 8; ++bit) {
        std::vector<uint8_t> bad = image;
        // Bit 19, for example, is in byte 2 with the mask 1 << 3, which is 8.
        bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        rt::ComPtr<ITypeLib> lib;
        HRESULT hr = rt::loadTypeLibImage(bad, lib.put());
        if (FAILED(hr)) {
            EXPECT_TRUE(isLoadError(hr)) << "bit " << bit;
            ++refused;
            continue;
        }
        walk(lib.get());
        // Stops at the first bit whose library breaks an assertion in walk, and names that bit.
        if (HasFatalFailure()) {
            ADD_FAILURE() << "bit " << bit;
            return;
        }
    }
    // Each byte gives eight flips, so this asks for more than one in eight to be refused: over
    // 2000 of the 16000 flips of a 2000-byte image.
    EXPECT_GT(refused, image.size());  // most damage is seen
}

// A library file whose ELF headers or section contents are damaged.
TEST_F(Damage, DamagedLibraryFilesAreErrors) {
    std::vector<uint8_t> elf = readAll(WIDGETS_SERVER);
    ASSERT_GT(elf.size(), 64u);
    std::string path = registry.dir() + "/damaged.so";
    auto tryFile = [&](const std::vector<uint8_t>& bytes, const std::string& what) {
        // Each attempt replaces the same file, and the temporary stream closes it before
        // LoadTypeLib opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        rt::ComPtr<ITypeLib> lib;
        HRESULT hr = LoadTypeLib(rt::fromUtf8(path).c_str(), lib.put());
        if (FAILED(hr)) EXPECT_TRUE(isLoadError(hr)) << what << std::hex << " " << hr;
        else walk(lib.get());
    };
    // Truncations: densely through the ELF header and the section headers at the end of the file,
    // sparsely in between.
    uint64_t shoff = 0;
    // Offset 0x28 of a 64-bit ELF header holds the file offset of the section header table; the
    // size check above keeps these eight bytes within the data.
    std::memcpy(&shoff, elf.data() + 0x28, 8);
    // With shoff at 50000, the length grows by 1 up to 128, then by 97 until it passes 48976, then
    // by 1 to the end.
    for (size_t len = 0; len < elf.size(); len += (len < 128 || len + 1024 > shoff) ? 1 : 97) {
        std::vector<uint8_t> cut(elf.begin(), elf.begin() + static_cast<std::ptrdiff_t>(len));
        tryFile(cut, "length " + std::to_string(len));
    }
    // Bit flips in the ELF header and in every section header.
    for (size_t bit = 0; bit < 64 * 8; ++bit) {
        std::vector<uint8_t> bad = elf;
        bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        tryFile(bad, "header bit " + std::to_string(bit));
    }
    for (size_t at = shoff; at < elf.size(); ++at) {
        std::vector<uint8_t> bad = elf;
        // Inverts a whole byte at a time, so the table costs one load per byte instead of eight.
        bad[at] ^= 0xFF;
        tryFile(bad, "section header byte " + std::to_string(at));
    }
}

}  // namespace
