// The platform's Collection as an Automation object: the natural rt::Collection on the dual
// Collection interface of the standard library. rt::Collection::create() makes this class, so
// every Collection a component hands out can be used early- and late-bound.
#include "autort/collection.hpp"
#include "autort/enumvariant.h"
#include "autort/shim_support.hpp"
#include "autort/stdole2_shim.hpp"
#include "variant_enum.hpp"

namespace rt {

namespace {

bool notGiven(const VARIANT& v) {
    return v.vt == VT_EMPTY || (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND);
}

class AutomationCollection final
    : public Implements<AutomationCollection, CollectionShim<AutomationCollection, rt::Collection>,
                        SupportErrorInfoFor<::Collection>> {
public:
    // The interface's Add takes the key as a Variant: a string, or nothing.
    void Add(const Variant& item, const Variant& key, const Variant& before, const Variant& after) {
        Variant value(key);
        if (value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal) value = Variant(*value.pvarVal);
        std::optional<String> text;
        if (!notGiven(value)) {
            if ((value.vt & ~VT_BYREF) != VT_BSTR) raisePlatform(errors::TypeMismatch);
            text = value.toString();
        }
        rt::Collection::Add(item, text, before, after);
    }

    // Declared here so that the shim's Remove entry finds the natural member, not itself.
    void Remove(const Variant& index) { rt::Collection::Remove(index); }

    ComPtr<IEnumVARIANT> _NewEnum() { return detail::makeVariantEnum(snapshot()); }
};

}  // namespace

ComPtr<Collection> Collection::create() {
    return ComPtr<Collection>(make<AutomationCollection>());
}

}  // namespace rt
