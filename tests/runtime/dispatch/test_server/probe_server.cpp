// The Probe server: natural C++ members behind the generated shims, its event through a
// connection point, and the four exports of an in-process server.

#include <cmath>
#include <string>

#include "autort/classinfo.h"
#include "autort/collection.hpp"
#include "autort/connection_points.hpp"
#include "autort/guid.hpp"
#include "autort/registry.hpp"
#include "autort/server.h"
#include "tests/support/test_server.hpp"
#include "probe_shim.hpp"

namespace {

// Implements one in-process automation class whose members store, echo, alter or refuse what they
// are given, so that a caller can check what crossed the interface in each direction. Join and
// Describe turn received variants into text through one helper, while failures leave the members
// as C++ exceptions. The exports hand out the class factory, report whether objects are still
// alive, and add or remove the type library and registry keys. Registration and removal take their
// key paths from the same two functions, so what one writes the other finds.
const char* const kProgId = "DispatchProbe.Probe";

// The address of a function in this module tells the lookup which loaded library is meant.
// DllRegisterServer treats an empty result as failure.
std::string ownPath() { return test_server::libraryPath(reinterpret_cast<void*>(&DllGetClassObject)); }

// The result starts with the VARTYPE number: an int32 7 gives "3:7", an Empty just "0". A missing
// argument is sorted out first, as it would otherwise appear as an ordinary error value.
rt::String describe(const rt::Variant& v) {
    if (v.isMissing()) return u"missing";
    rt::Variant plain;
    // Follows a by-reference variant to its value, so the number printed below is the type of the
    // value, without the VT_BYREF bit.
    VariantCopyInd(plain.put(), &v);
    rt::String text = rt::fromUtf8(std::to_string(plain.vt));
    if (plain.vt == VT_EMPTY || plain.vt == VT_NULL || plain.vt == VT_DISPATCH || plain.vt == VT_UNKNOWN) return text;
    // Arrays show their number of dimensions, not their elements: a two-dimensional array of
    // variants gives "8204:2d", from 8192 + 12.
    if (plain.vt & VT_ARRAY) return text + u":" + rt::fromUtf8(std::to_string(SafeArrayGetDim(plain.parray))) + u"d";
    return text + u":" + plain.toString();
}

class Probe final : public rt::Implements<Probe, _ProbeShim<Probe>, rt::ConnectionPointContainer,
                                          rt::SupportErrorInfoFor<_Probe>, IProvideClassInfo> {
public:
    Probe() { addConnectionPoint(DIID___Probe); }

    rt::String Name() { return name_; }
    void Name(const rt::String& value) { name_ = value; }
    rt::Variant Anything() { return anything_; }
    void Anything(const rt::Variant& value) { anything_ = value; }
    bool Flag() { return flag_; }
    void Flag(bool value) { flag_ = value; }
    int16_t Small() { return small_; }
    void Small(int16_t value) { small_ = value; }
    int32_t Whole() { return whole_; }
    void Whole(int32_t value) { whole_ = value; }
    double Real() { return real_; }
    void Real(double value) { real_ = value; }
    Shade Colour() { return colour_; }
    void Colour(Shade value) { colour_ = value; }
    rt::ComPtr<_Probe> Partner() { return partner_; }
    void Partner(_Probe* value) { partner_ = value; }

    // "separator|count|part1,part2..." shows what arrived, the empty array included.
    rt::String Join(const rt::String& separator, rt::SafeArrayRef parts) {
        rt::String out;
        // A null array counts as no items and gives "0|". With separator "," an int32 1 and the
        // string "a" give "2|3:1,8:a".
        std::vector<rt::Variant> items = parts ? parts.toVector() : std::vector<rt::Variant>{};
        for (size_t i = 0; i < items.size(); ++i) out += (i ? separator : rt::String()) + describe(items[i]);
        return rt::fromUtf8(std::to_string(items.size())) + u"|" + out;
    }
    // Returns the value as it arrived and leaves one more in the caller's variable: 5 comes back
    // as 5, and amount becomes 6.
    int32_t Bump(int32_t& amount) {
        int32_t received = amount;
        amount += 1;
        return received;
    }
    int32_t Append(rt::String& text, const rt::String& suffix) {
        text += suffix;
        // The raise comes after the append on purpose: text has already changed when the error
        // leaves.
        if (suffix == u"!") rt::raise(int32_t(0x80040032), u"Appended, then failed");
        return static_cast<int32_t>(text.size());
    }
    rt::String Describe(const rt::Variant& what) { return describe(what); }
    // Number 0 throws an exception that is no rt::Error, so both kinds of failure can be provoked
    // from outside.
    void Fail(int32_t number, const rt::String& description) {
        if (number == 0) throw std::runtime_error("plain C++ failure");
        rt::raise(number, description);
    }
    // Each sink appends to the note it is handed by reference.
    rt::String Fire(int32_t value) {
        rt::Bstr note;
        BSTR* slot = note.put();
        *slot = rt::allocBstr(u"note");
        // These variants own nothing: one holds an integer, the other borrows the slot's address.
        // They therefore need no VariantClear.
        VARIANT args[2];
        VariantInit(&args[0]);
        args[0].vt = VT_I4;
        args[0].lVal = value;
        VariantInit(&args[1]);
        args[1].vt = VT_BYREF | VT_BSTR;
        args[1].pbstrVal = slot;
        HRESULT hr = fire(DIID___Probe, 1, args);
        if (FAILED(hr)) rt::raise(hr, u"A sink failed");
        return note.str();
    }
    rt::Variant Cell(int32_t index) {
        checkCell(index);
        return cells_[index];
    }
    void Cell(int32_t index, const rt::Variant& value) {
        checkCell(index);
        cells_[index] = value;
    }
    rt::ComPtr<rt::Collection> Members() { return members_; }
    // The sign is turned before multiplying: 2.5 with factor 4 and negate set gives -10.
    double Scale(double value, int16_t factor, bool negate) { return (negate ? -value : value) * factor; }
    // Puts the numbers back as they were made; gives what Whole was.
    int32_t Reset() {
        // Read before the fields are cleared, or the result would always be 0. Name, Flag, Colour
        // and the cells keep their values.
        const int32_t previous = whole_;
        small_ = 0;
        whole_ = 0;
        real_ = 0;
        return previous;
    }
    // Tells its sinks first (a sink may let go of the object meanwhile), then fails.
    rt::String Broken() {
        // If a sink fails, Fire raises first and that error goes out in place of the one below.
        Fire(-1);
        rt::raise(int32_t(0x80040032), u"Broken on purpose");
    }

    HRESULT GetClassInfo(ITypeInfo** ppTI) override {
        if (!ppTI) return E_POINTER;
        *ppTI = nullptr;
        rt::ComPtr<ITypeLib> lib;
        HRESULT hr = rt::moduleTypeLib(lib.put());
        return FAILED(hr) ? hr : lib->GetTypeInfoOfGuid(CLSID_Probe, ppTI);
    }

private:
    // Accepts 0 to 2, the bounds of cells_; both Cell accessors call it before touching the array.
    // Index 3 raises the error.
    static void checkCell(int32_t index) {
        if (index < 0 || index > 2) rt::raisePlatform(rt::errors::SubscriptOutOfRange);
    }

    rt::String name_ = u"probe";
    rt::Variant anything_;
    bool flag_ = false;
    int16_t small_ = 0;
    int32_t whole_ = 0;
    double real_ = 0;
    Shade colour_ = shadeGreen;
    rt::ComPtr<_Probe> partner_;
    rt::Variant cells_[3];
    // Made once per object and never replaced, so repeated reads of Members give the same
    // collection.
    rt::ComPtr<rt::Collection> members_ = rt::Collection::create();
};

using Factory = test_server::ClassFactory<Probe, _Probe>;

std::string classKey() { return "HKEY_CLASSES_ROOT\\CLSID\\" + rt::guidToString(CLSID_Probe); }
std::string progIdKey() { return std::string("HKEY_CLASSES_ROOT\\") + kProgId; }

}  // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return test_server::classObject<Factory>(rclsid, CLSID_Probe, riid, ppv);
}

HRESULT DllCanUnloadNow(void) { return rt::Object::liveObjects() == 0 ? S_OK : S_FALSE; }

// The type library is registered before the class keys, so a failure there returns with no class
// key written.
HRESULT DllRegisterServer(void) {
    std::string path = ownPath();
    if (path.empty()) return SELFREG_E_CLASS;
    rt::String widePath = rt::fromUtf8(path);
    rt::ComPtr<ITypeLib> lib;
    if (FAILED(LoadTypeLib(widePath.c_str(), lib.put()))) return SELFREG_E_TYPELIB;
    if (FAILED(RegisterTypeLib(lib.get(), widePath.c_str(), nullptr))) return SELFREG_E_TYPELIB;
    HRESULT hr = rt::updateRegistry([&](rt::Registry& reg) {
        reg.setString(classKey(), "", "Probe");
        reg.setString(classKey() + "\\InprocServer32", "", path);
        reg.setString(classKey() + "\\InprocServer32", "ThreadingModel", "Apartment");
        // The class points to its ProgID here and the ProgID back to the class below, so a lookup
        // works from either side.
        reg.setString(classKey() + "\\ProgID", "", kProgId);
        reg.setString(progIdKey(), "", "Probe");
        reg.setString(progIdKey() + "\\CLSID", "", rt::guidToString(CLSID_Probe));
    });
    return FAILED(hr) ? SELFREG_E_CLASS : S_OK;
}

HRESULT DllUnregisterServer(void) {
    HRESULT typelib = UnRegisterTypeLib(LIBID_DispatchProbe, 1, 0, 1033, SYS_WIN32);
    // Runs even if the type library could not be unregistered. When both steps fail, the class
    // error is the one returned.
    HRESULT classes = rt::updateRegistry([&](rt::Registry& reg) {
        reg.deleteKey(classKey());
        reg.deleteKey(progIdKey());
    });
    if (FAILED(classes)) return SELFREG_E_CLASS;
    return FAILED(typelib) ? SELFREG_E_TYPELIB : S_OK;
}

}  // extern "C"
