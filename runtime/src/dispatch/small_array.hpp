// A fixed-size array that lives inline up to N elements and on the heap beyond: what a call needs
// per parameter, without an allocation for the usual few. Only `size` elements are constructed.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace rt::dispatch {

template <class T, size_t N>
class SmallArray {
public:
    explicit SmallArray(size_t size) : size_(size) {
        if (size > N) {
            heap_.reset(new T[size]());
            data_ = heap_.get();
        } else {
            data_ = reinterpret_cast<T*>(inline_);
            for (size_t k = 0; k < size; ++k) new (data_ + k) T();
        }
    }
    SmallArray(size_t size, const T& value) : SmallArray(size) {
        for (size_t k = 0; k < size; ++k) data_[k] = value;
    }
    SmallArray(const SmallArray&) = delete;
    SmallArray& operator=(const SmallArray&) = delete;
    ~SmallArray() {
        if (heap_) return;
        for (size_t k = 0; k < size_; ++k) data_[k].~T();
    }

    T& operator[](size_t k) noexcept { return data_[k]; }
    const T& operator[](size_t k) const noexcept { return data_[k]; }
    T* data() noexcept { return data_; }
    size_t size() const noexcept { return size_; }

private:
    size_t size_;
    alignas(T) unsigned char inline_[N * sizeof(T)];
    std::unique_ptr<T[]> heap_;
    T* data_;
};

}  // namespace rt::dispatch
