/*
 * Fits VARIANT copying and clearing into the snapshot template to make an enumerator that owns its
 * list of values.
 */
#include "objects/variant_enum.hpp"

#include "objects/snapshot_enum.hpp"

namespace rt::detail {

namespace {

struct VariantCopier {
    static HRESULT copy(const Variant& item, VARIANT* out) noexcept {
        // VariantCopy clears its target first, so an uninitialised slot must be made empty.
        VariantInit(out);
        return VariantCopy(out, &item);
    }
    static void release(VARIANT* out) noexcept { VariantClear(out); }
};

using VariantEnum = SnapshotEnum<IEnumVARIANT, VARIANT, Variant, VariantCopier>;

}  // namespace

ComPtr<IEnumVARIANT> makeVariantEnum(std::vector<Variant> items) {
    return make<VariantEnum>(std::move(items));
}

}  // namespace rt::detail
