// The platform's Collection: an ordered list of values (in practice object references) with an
// optional string key per item. Positions start at 1; keys are compared without regard to case.
//
// Costs, n items: Count, positional at()/Item and key look-up O(1) (keys are hashed upper-cased);
// Add at the end amortised O(1); Add before/after and Remove O(n) pointer moves (plus an O(n) scan
// to find the position of a key), which stays cheap for many thousands of items.
//
// create() makes one on the standard library's dual Collection interface; a component that needs
// a Collection of its own derived class makes it with makeCollection (autort/collection_object.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "autort/enumvariant.h"
#include "autort/object.hpp"
#include "autort/variant.hpp"

namespace rt {

class CollectionImpl;

class AUTORT_API Collection : public Object {
public:
    static ComPtr<Collection> create();

    // Appends (or inserts before/after an existing item given by position or key). A key already
    // present is refused with error 457 and nothing is added; a bad before/after with 9 (5 when
    // both are given). An Empty or missing before/after counts as not given.
    void Add(const Variant& item, const std::optional<String>& key = std::nullopt,
             const Variant& before = Variant(), const Variant& after = Variant());
    int32_t Count() const noexcept;
    // Counts every Add and Remove: while it stays the same, so do the items and their order, so a
    // walk may keep what it found out about them.
    uint64_t changes() const noexcept;
    // By position (any numeric kind, rounded to a whole number, 1..Count) or by key (a string:
    // text is always a key, never read as a number); 9 when there is no such item, 13 for an index
    // of another kind. By-reference indexes are read through.
    Variant Item(const Variant& index) const;
    void Remove(const Variant& index);

    // Natural C++ access by position from 1; error 9 outside 1..Count.
    const Variant& at(int32_t position) const;
    const std::optional<String>& keyAt(int32_t position) const;
    void removeAt(int32_t position);
    // The items in position order, for an enumerator that must not see later changes.
    std::vector<Variant> snapshot() const;
    // An enumerator over the items as they are now (what For Each walks).
    ComPtr<IEnumVARIANT> enumerate() const;

protected:
    // The default argument is evaluated in the constructing class's code: a derived class counts
    // towards the library whose code it is (see thisModule).
    explicit Collection(ModuleCounter& module = thisModule());
    ~Collection() override;
    void* query(const IID& riid) noexcept override;

private:
    CollectionImpl* impl_;
};

}  // namespace rt
