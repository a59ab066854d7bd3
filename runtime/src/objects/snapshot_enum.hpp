// An enumerator over a copy of the items taken when it was made: changes to the source after
// that never invalidate it. Next hands out copies, which the caller owns.
#pragma once

#include <vector>

#include "autort/object.hpp"

namespace rt::detail {

// Copier: static HRESULT copy(const Item&, Out*) noexcept (writing a copy the caller owns) and
// static void release(Out*) noexcept (undoing one, when a later copy fails).
template <class Enum, class Out, class Item, class Copier>
class SnapshotEnum final : public Implements<SnapshotEnum<Enum, Out, Item, Copier>, Object, Enum> {
public:
    explicit SnapshotEnum(std::vector<Item> items, size_t position = 0)
        : items_(std::move(items)), pos_(position) {}

    HRESULT Next(ULONG celt, Out* out, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (!out || (!fetched && celt != 1)) return E_POINTER;
        ULONG n = 0;
        for (; n < celt && pos_ < items_.size(); ++n, ++pos_) {
            HRESULT hr = Copier::copy(items_[pos_], &out[n]);
            if (FAILED(hr)) {
                while (n > 0) Copier::release(&out[--n]);
                return hr;
            }
        }
        if (fetched) *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        size_t left = items_.size() - pos_;
        if (celt > left) {
            pos_ = items_.size();
            return S_FALSE;
        }
        pos_ += celt;
        return S_OK;
    }
    HRESULT Reset() override {
        pos_ = 0;
        return S_OK;
    }
    HRESULT Clone(Enum** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        try {
            *out = make<SnapshotEnum>(items_, pos_).detach();
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

private:
    std::vector<Item> items_;
    size_t pos_;
};

}  // namespace rt::detail
