/*
 * Builds and throws the runtime's Error exceptions and supplies the standard text for known
 * platform error numbers. raisePlatform goes through Error::platform, which looks the number up
 * with platformErrorText, while raise takes its texts from the caller.
 */
#include <utility>

#include "autort/error.hpp"

namespace rt {

namespace {

struct KnownError {
    int32_t number;
    const char16_t* text;
};

// The platform's standard English texts.
constexpr KnownError kPlatformErrors[] = {
    {3, u"Return without GoSub"},
    {5, u"Invalid procedure call or argument"},
    {6, u"Overflow"},
    {7, u"Out of memory"},
    {9, u"Subscript out of range"},
    {10, u"This array is fixed or temporarily locked"},
    {11, u"Division by zero"},
    {13, u"Type mismatch"},
    {14, u"Out of string space"},
    {28, u"Out of stack space"},
    {51, u"Internal error"},
    {91, u"Object variable or With block variable not set"},
    {94, u"Invalid use of Null"},
    {424, u"Object required"},
    {429, u"ActiveX component can't create object"},
    {438, u"Object doesn't support this property or method"},
    {440, u"Automation error"},
    {445, u"Object doesn't support this action"},
    {446, u"Object doesn't support named arguments"},
    {448, u"Named argument not found"},
    {449, u"Argument not optional"},
    {450, u"Wrong number of arguments or invalid property assignment"},
    {457, u"This key is already associated with an element of this collection"},
    {458, u"Variable uses an Automation type not supported in Visual Basic"},
};

}  // namespace

// what_ is converted from the member description_, because the parameter has already been moved
// from. This relies on description_ being declared before what_ in the class.
Error::Error(int32_t number, String description, String source)
    : number_(number),
      source_(std::move(source)),
      description_(std::move(description)),
      what_(toUtf8(description_)) {}

Error Error::platform(int32_t number) { return Error(number, platformErrorText(number)); }

String platformErrorText(int32_t number) {
    // Number 13 gives "Type mismatch"; 12 is not in the table and gives an empty string. Callers
    // use the empty result to choose a text of their own, and Error::platform(12) has an empty
    // description.
    for (const KnownError& e : kPlatformErrors)
        if (e.number == number) return e.text;
    return {};
}

void raise(int32_t number, String description, String source) {
    throw Error(number, std::move(description), std::move(source));
}

void raisePlatform(int32_t number) { throw Error::platform(number); }

}  // namespace rt
