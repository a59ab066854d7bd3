// The platform's Collection as an Automation object: a natural collection class (rt::Collection,
// or a component's own class derived from it) on the dual Collection interface of the standard
// library, usable early- and late-bound. rt::Collection::create() makes the plain one.
#pragma once

#include <optional>
#include <utility>

#include "autort/collection.hpp"
#include "autort/error.hpp"
#include "autort/shim_support.hpp"
#include "autort/stdole2_shim.hpp"

namespace rt {

template <class Natural>
class CollectionObject final
    : public Implements<CollectionObject<Natural>, CollectionShim<CollectionObject<Natural>, Natural>,
                        SupportErrorInfoFor<::Collection>> {
public:
    template <class... Args>
    explicit CollectionObject(Args&&... args) : CollectionObject::Implements(std::forward<Args>(args)...) {}

    // The interface's Add takes the key as a Variant: a string, or nothing.
    void Add(const Variant& item, const Variant& key, const Variant& before, const Variant& after) {
        Variant value(key);
        if (value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal) value = Variant(*value.pvarVal);
        std::optional<String> text;
        if (!(value.vt == VT_EMPTY || (value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND))) {
            if ((value.vt & ~VT_BYREF) != VT_BSTR) raisePlatform(errors::TypeMismatch);
            text = value.toString();
        }
        Natural::Add(item, text, before, after);
    }

    // Declared here so that the shim's Remove entry finds the natural member, not itself.
    void Remove(const Variant& index) { Natural::Remove(index); }

    ComPtr<IEnumVARIANT> _NewEnum() { return this->enumerate(); }
};

// A new collection of class Natural, made with args, on the Collection interface.
template <class Natural = Collection, class... Args>
ComPtr<Natural> makeCollection(Args&&... args) {
    return ComPtr<Natural>(make<CollectionObject<Natural>>(std::forward<Args>(args)...));
}

}  // namespace rt
