// ODBC handle numbers owned like every other resource: an environment, connection or statement
// is released by the object that holds it, when that object goes or when its owner asks, and by
// nothing else. The component frees handles only through these types.
#pragma once

#include <cstdint>

#include "platform/handle_table.h"

namespace nuva::odbc {

// The 16-bit result of an ODBC call (its values: odbc.h).
using Return = int16_t;

// One handle number of one kind. Move-only. An owned number is released when the object goes
// (a statement with SQL_DROP), unless it was handed on with release(). A borrowed number (a
// connection that another object lent) is used the same way and never released.
template <HandleKind Kind>
class Owned {
public:
    Owned() noexcept = default;
    // Takes over a number that the caller owned.
    explicit Owned(Handle number) noexcept : number_(number) {}
    // Uses a number whose owner is someone else.
    static Owned borrowed(Handle number) noexcept {
        Owned o(number);
        o.borrowed_ = true;
        return o;
    }
    Owned(Owned&& other) noexcept : number_(other.number_), borrowed_(other.borrowed_) { other.forget(); }
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            reset();
            number_ = other.number_;
            borrowed_ = other.borrowed_;
            other.forget();
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }

    Handle get() const noexcept { return number_; }
    explicit operator bool() const noexcept { return number_ != 0; }
    bool isBorrowed() const noexcept { return borrowed_; }

    // The out-parameter of an allocation: releases what was held first; a number written there
    // is owned.
    Handle& slot() noexcept {
        reset();
        return number_;
    }
    // Hands the number on; this then holds none.
    Handle release() noexcept {
        const Handle number = number_;
        forget();
        return number;
    }
    // Releases now, also when nothing is held (the driver manager then answers
    // SQL_INVALID_HANDLE), and gives the release call's result. Only SQL_ERROR keeps the number,
    // so that the release can be tried again. A borrowed number is forgotten without a call.
    Return free() noexcept;
    // Releases what is held and forgets it whatever the result, as the destructor does.
    void reset() noexcept {
        if (number_ != 0 && !borrowed_) releaseCall(number_);
        forget();
    }

private:
    static Return releaseCall(Handle number) noexcept;
    void forget() noexcept {
        number_ = 0;
        borrowed_ = false;
    }

    Handle number_ = 0;
    bool borrowed_ = false;
};

using Environment = Owned<HandleKind::Environment>;
using Connection = Owned<HandleKind::Connection>;
using Statement = Owned<HandleKind::Statement>;

extern template class Owned<HandleKind::Environment>;
extern template class Owned<HandleKind::Connection>;
extern template class Owned<HandleKind::Statement>;

}  // namespace nuva::odbc
