// The one exception type of components built on the runtime: number, source, description.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "autort/string.hpp"

namespace rt {

// The platform's own error numbers, with the platform's standard English texts.
namespace errors {
inline constexpr int32_t InvalidProcedureCall = 5;  // "Invalid procedure call or argument"
inline constexpr int32_t Overflow = 6;              // "Overflow"
inline constexpr int32_t OutOfMemory = 7;           // "Out of memory"
inline constexpr int32_t SubscriptOutOfRange = 9;   // "Subscript out of range"
inline constexpr int32_t TypeMismatch = 13;         // "Type mismatch"
inline constexpr int32_t ObjectNotSet = 91;         // "Object variable or With block variable not set"
inline constexpr int32_t InvalidUseOfNull = 94;     // "Invalid use of Null"
inline constexpr int32_t ObjectRequired = 424;      // "Object required"
inline constexpr int32_t NoSuchMember = 438;        // "Object doesn't support this property or method"
inline constexpr int32_t ArgumentNotOptional = 449; // "Argument not optional"
inline constexpr int32_t WrongArgumentCount = 450;  // "Wrong number of arguments or invalid property assignment"
inline constexpr int32_t DuplicateKey = 457;  // "This key is already associated with an element of this collection"
}  // namespace errors

class AUTORT_API Error : public std::exception {
public:
    Error(int32_t number, String description, String source = {});

    // A platform error with its standard text and no source.
    static Error platform(int32_t number);

    int32_t number() const noexcept { return number_; }
    const String& source() const noexcept { return source_; }
    const String& description() const noexcept { return description_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int32_t number_;
    String source_;
    String description_;
    std::string what_;
};

// The standard text of a platform error number; empty for numbers the runtime does not know.
AUTORT_API String platformErrorText(int32_t number);

[[noreturn]] AUTORT_API void raise(int32_t number, String description, String source = {});
[[noreturn]] AUTORT_API void raisePlatform(int32_t number);

}  // namespace rt
