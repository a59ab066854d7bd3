/*
 * Keeps an ordered list of variants that can be reached by one-based position or by a key that
 * ignores case. The vector owns the entries and sets their order, while the map only points into
 * them, so adding and removing must update both together. An index first has its references read
 * through; a string is then looked up as a key, and a numeric kind is converted to a position and
 * range-checked. Enumeration works on a copy of the values.
 */
#include <algorithm>
#include <memory>
#include <unordered_map>

#include "autort/collection.hpp"
#include "objects/variant_enum.hpp"

namespace rt {

class CollectionImpl {
public:
    struct Entry {
        Variant value;
        std::optional<String> key;
    };

    // Each entry has its own allocation, so its address stays the same when the vector grows or
    // shifts, and the pointers in byKey stay valid.
    std::vector<std::unique_ptr<Entry>> items;
    std::unordered_map<String, Entry*> byKey;  // upper-cased key -> its entry
    uint64_t changes = 0;

    // The index with references read through; raises 13 when that fails.
    static Variant readIndex(const Variant& index);
    // The entry a key names; raises 9 when there is none.
    Entry* keyed(BSTR key) const;
    // Zero-based position of a numeric index (already read through); raises 9 or 13.
    size_t numbered(const Variant& value) const;
    // Zero-based position of the item an index names; raises 9 or 13.
    size_t resolve(const Variant& index) const {
        // The copy owns the string that keyed reads, so it must live until the lookup is done.
        const Variant value = readIndex(index);
        return value.vt == VT_BSTR ? positionOf(keyed(value.bstrVal)) : numbered(value);
    }
    size_t checkedPosition(int64_t position) const {
        if (position < 1 || position > int64_t(items.size())) raisePlatform(errors::SubscriptOutOfRange);
        return size_t(position - 1);
    }
    // Scans linearly, because entries do not store their position, which changes with insertions
    // and removals before them.
    size_t positionOf(const Entry* e) const {
        auto it = std::find_if(items.begin(), items.end(), [e](const auto& p) { return p.get() == e; });
        return size_t(it - items.begin());
    }
    void erase(size_t pos) {
        // The item is released only after the lists are consistent again: its release may run
        // code that uses this collection.
        ++changes;
        std::unique_ptr<Entry> gone = std::move(items[pos]);
        items.erase(items.begin() + ptrdiff_t(pos));
        // The entry keeps the key as the caller spelled it, so it is upper-cased again to match
        // the map.
        if (gone->key) byKey.erase(toUpper(*gone->key));
    }
};

namespace {

bool isPositionKind(VARTYPE vt) {
    switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8:
    case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_CY: case VT_DECIMAL:
    case VT_DATE: case VT_BOOL:
        return true;
    default:
        return false;
    }
}

// An Empty variant counts as not given, just like the missing-argument marker.
bool given(const Variant& v) { return !v.isEmpty() && !v.isMissing(); }

}  // namespace

Variant CollectionImpl::readIndex(const Variant& index) {
    Variant value;
    if (FAILED(VariantCopyInd(&value, &index))) raisePlatform(errors::TypeMismatch);
    return value;
}

CollectionImpl::Entry* CollectionImpl::keyed(BSTR key) const {
    auto it = byKey.find(toUpper(fromBstr(key)));
    if (it == byKey.end()) raisePlatform(errors::SubscriptOutOfRange);
    return it->second;
}

size_t CollectionImpl::numbered(const Variant& value) const {
    if (!isPositionKind(value.vt)) raisePlatform(errors::TypeMismatch);
    Variant position;
    HRESULT hr = VariantChangeType(&position, &value, 0, VT_I4);
    // A number too large for 32 bits cannot be a position, so it raises the same error as one
    // outside the list.
    if (hr == DISP_E_OVERFLOW) raisePlatform(errors::SubscriptOutOfRange);
    if (FAILED(hr)) raisePlatform(errors::TypeMismatch);
    return checkedPosition(position.lVal);
}

Collection::Collection(ModuleCounter& module) : Object(module), impl_(new CollectionImpl) {}

Collection::~Collection() { delete impl_; }

void* Collection::query(const IID& riid) noexcept { return Object::query(riid); }

void Collection::Add(const Variant& item, const std::optional<String>& key, const Variant& before,
                     const Variant& after) {
    String upper;
    if (key) {
        upper = toUpper(*key);
        // Checked before anything changes, so a duplicate key leaves the collection as it was.
        if (impl_->byKey.count(upper)) raisePlatform(errors::DuplicateKey);
    }
    size_t insertAt = impl_->items.size();
    if (given(before) && given(after)) raisePlatform(errors::InvalidProcedureCall);
    if (given(before)) insertAt = impl_->resolve(before);
    // With three items and after = 2, resolve gives 1 and insertAt becomes 2, so the new item is
    // the third.
    if (given(after)) insertAt = impl_->resolve(after) + 1;

    auto entry = std::make_unique<CollectionImpl::Entry>(CollectionImpl::Entry{item, key});
    CollectionImpl::Entry* raw = entry.get();
    impl_->items.insert(impl_->items.begin() + ptrdiff_t(insertAt), std::move(entry));
    if (key) {
        // If the map insertion throws, the entry just placed is taken out again, so no item is
        // left whose key cannot be found.
        try {
            impl_->byKey.emplace(std::move(upper), raw);
        } catch (...) {
            impl_->items.erase(impl_->items.begin() + ptrdiff_t(insertAt));
            throw;
        }
    }
    ++impl_->changes;
}

int32_t Collection::Count() const noexcept { return int32_t(impl_->items.size()); }

uint64_t Collection::changes() const noexcept { return impl_->changes; }

Variant Collection::Item(const Variant& index) const {
    // A position given as a plain integer needs neither a copy nor a conversion.
    if (index.vt == VT_I4) return impl_->items[impl_->checkedPosition(index.lVal)]->value;
    if (index.vt == VT_I2) return impl_->items[impl_->checkedPosition(index.iVal)]->value;
    // A key finds its item without the scan that its position would take.
    const Variant value = CollectionImpl::readIndex(index);
    if (value.vt == VT_BSTR) return impl_->keyed(value.bstrVal)->value;
    return impl_->items[impl_->numbered(value)]->value;
}

void Collection::Remove(const Variant& index) { impl_->erase(impl_->resolve(index)); }

// The reference stays valid while other items are added or removed, but not once this item itself
// is removed.
const Variant& Collection::at(int32_t position) const {
    return impl_->items[impl_->checkedPosition(position)]->value;
}

const std::optional<String>& Collection::keyAt(int32_t position) const {
    return impl_->items[impl_->checkedPosition(position)]->key;
}

void Collection::removeAt(int32_t position) { impl_->erase(impl_->checkedPosition(position)); }

std::vector<Variant> Collection::snapshot() const {
    std::vector<Variant> out;
    out.reserve(impl_->items.size());
    for (const auto& e : impl_->items) out.push_back(e->value);
    return out;
}

// Later additions and removals do not disturb an enumeration in progress, since it holds its own
// copies of the values.
ComPtr<IEnumVARIANT> Collection::enumerate() const { return detail::makeVariantEnum(snapshot()); }

}  // namespace rt
