// The platform's Collection: an ordered list of values (in practice object references) with an
// optional string key per item. Positions start at 1; keys are compared without regard to case.
#pragma once

#include <cstdint>
#include <optional>

#include "autort/object.hpp"
#include "autort/variant.hpp"

namespace rt {

class CollectionImpl;

class Collection : public Object {
public:
    static ComPtr<Collection> create();

    // Appends (or inserts before/after an existing item given by position or key). A key already
    // present is refused with error 457 and nothing is added; a bad before/after with 9 (5 when
    // both are given).
    void Add(const Variant& item, const std::optional<String>& key = std::nullopt,
             const Variant& before = Variant(), const Variant& after = Variant());
    int32_t Count() const noexcept;
    // By position (any numeric kind, 1..Count) or by key (a string); 9 when there is no such item,
    // 13 for an index of another kind.
    Variant Item(const Variant& index) const;
    void Remove(const Variant& index);

    // Natural C++ access by position from 1; error 9 outside 1..Count.
    const Variant& at(int32_t position) const;
    void removeAt(int32_t position);

protected:
    Collection();
    ~Collection() override;
    void* query(const IID& riid) noexcept override;

private:
    CollectionImpl* impl_;
};

}  // namespace rt
