/*
 * Pins down how VT_CY and VT_DECIMAL convert to and from numbers and text, to the last digit and
 * at the edges of their ranges. Each test hands one table to runConversions: an ok row gives the
 * source, the target kind and the value wanted, a fails row the HRESULT wanted instead. Many rows
 * come in neighbouring pairs, the last value that fits beside the first that overflows, or two
 * halves that round in opposite directions, so a changed limit or rounding rule shows up in one
 * row of the pair.
 */
#include "conversion_table.hpp"

namespace {

using namespace rt::test;
using rt::Variant;

constexpr HRESULT kOverflow = DISP_E_OVERFLOW;
// Low 64 bits of the largest DECIMAL: with 0xFFFFFFFF as the high 32 bits they make 2^96 - 1,
// which is 79228162514264337593543950335.
constexpr uint64_t kAllOnes = ~uint64_t(0);

TEST(Currency, ToAndFromOtherKinds) {
    // A currency is a 64-bit count of ten-thousandths, so 1.5 is 15000. Halves go to the even
    // neighbour: 0.00005 is 0.5 units and becomes 0, 0.00015 is 1.5 units and becomes 2. The range
    // is checked after rounding: the DEC row past max holds 5 * 2^64 - 5 at scale 5, which is
    // 9223372036854775807.5 units, rounds to 2^63 and overflows. Leaving VT_CY works alike:
    // 2147483647.5 rounds up and out of VT_I4.
    runConversions({
        ok("R8 1.5", r8(1.5), VT_CY, cy(15000)),
        ok("R8 half of the last digit rounds to even", r8(0.00005), VT_CY, cy(0)),
        ok("R8 one and a half of the last digit", r8(0.00015), VT_CY, cy(2)),
        ok("R8 keeps what the double shows", r8(1234567890123.4567), VT_CY, cy(12345678901234568)),
        fails("R8 past max", r8(1e15), VT_CY, kOverflow),
        fails("R8 NaN", r8(std::nan("")), VT_CY, kOverflow),
        ok("R4 by its shortest text", r4(1.1f), VT_CY, cy(11000)),
        ok("I8 largest whole", i8(922337203685477), VT_CY, cy(9223372036854770000)),
        fails("I8 one past", i8(922337203685478), VT_CY, kOverflow),
        ok("text max", str(u"922337203685477.5807"), VT_CY, cy(INT64_MAX)),
        fails("text one past max", str(u"922337203685477.5808"), VT_CY, kOverflow),
        ok("text min", str(u"-922337203685477.5808"), VT_CY, cy(INT64_MIN)),
        fails("text one past min", str(u"-922337203685477.5809"), VT_CY, kOverflow),
        ok("text fifth decimal up", str(u"1.23456"), VT_CY, cy(12346)),
        ok("text fifth decimal half to even", str(u"1.23445"), VT_CY, cy(12344)),
        ok("text fifth decimal half to even up", str(u"1.23455"), VT_CY, cy(12346)),
        ok("DEC half to even", dec(false, 5, 0, 100005), VT_CY, cy(10000)),
        fails("DEC past max after rounding", dec(false, 5, 0x4, 0xFFFFFFFFFFFFFFFBull), VT_CY,
              kOverflow),
        ok("to I4 half to even", cy(25000), VT_I4, i4(2)),
        ok("to I4 half to even up", cy(35000), VT_I4, i4(4)),
        ok("to I4 negative half", cy(-25000), VT_I4, i4(-2)),
        ok("to I4 below half", cy(14999), VT_I4, i4(1)),
        fails("to I4 past max", cy(21474836475000), VT_I4, kOverflow),
        ok("max to I8", cy(INT64_MAX), VT_I8, i8(922337203685478)),
        ok("to R8", cy(15000), VT_R8, r8(1.5)),
        ok("to R8 max", cy(INT64_MAX), VT_R8, r8(922337203685477.5807)),
        ok("to text", cy(15000), VT_BSTR, str(u"1.5")),
        ok("to text whole", cy(10000), VT_BSTR, str(u"1")),
        ok("to text smallest", cy(-1), VT_BSTR, str(u"-0.0001")),
        ok("to text min", cy(INT64_MIN), VT_BSTR, str(u"-922337203685477.5808")),
        ok("to DEC", cy(-15000), VT_DECIMAL, dec(true, 1, 0, 15)),
    });
}

TEST(Decimal, ToAndFromOtherKinds) {
    // The arguments of dec are sign, scale, high 32 bits and low 64 bits. Text with too many
    // digits gives up decimals until the mantissa fits 96 bits: 7922816251426433759354395033.55 at
    // one decimal would need 2^96, one more than the maximum, so it drops to no decimals and ends
    // in 5034. Text loses trailing zeros (-1.50 becomes 15 at scale 1), while a DECIMAL copied to
    // VT_DECIMAL keeps 1500 at scale 3. Rounding comes before the range check, so -0.5 fits VT_UI1
    // as 0.
    runConversions({
        ok("text max", str(u"79228162514264337593543950335"), VT_DECIMAL, dec(false, 0, 0xFFFFFFFF, kAllOnes)),
        fails("text one past max", str(u"79228162514264337593543950336"), VT_DECIMAL, kOverflow),
        ok("text min", str(u"-79228162514264337593543950335"), VT_DECIMAL, dec(true, 0, 0xFFFFFFFF, kAllOnes)),
        ok("28 decimals", str(u"0.0000000000000000000000000001"), VT_DECIMAL, dec(false, 28, 0, 1)),
        ok("29th decimal half to even", str(u"0.00000000000000000000000000015"), VT_DECIMAL,
           dec(false, 28, 0, 2)),
        ok("29th decimal half to zero", str(u"0.00000000000000000000000000005"), VT_DECIMAL, dec(false, 28, 0, 0)),
        ok("max with one decimal", str(u"7922816251426433759354395033.5"), VT_DECIMAL,
           dec(false, 1, 0xFFFFFFFF, kAllOnes)),
        ok("fraction that does not fit is rounded off", str(u"7922816251426433759354395033.55"), VT_DECIMAL,
           dec(false, 0, 0x19999999, 0x999999999999999Aull)),
        ok("1e28", str(u"1e28"), VT_DECIMAL, dec(false, 0, 0x204FCE5E, 0x3E25026110000000ull)),
        fails("1e29", str(u"1e29"), VT_DECIMAL, kOverflow),
        ok("trailing zeros dropped", str(u"-1.50"), VT_DECIMAL, dec(true, 1, 0, 15)),
        ok("R8 0.1 by its shortest text", r8(0.1), VT_DECIMAL, dec(false, 1, 0, 1)),
        ok("R8 third", r8(1.0 / 3), VT_DECIMAL, dec(false, 16, 0, 3333333333333333ull)),
        fails("R8 past max", r8(1e29), VT_DECIMAL, kOverflow),
        fails("R8 infinity", r8(INFINITY), VT_DECIMAL, kOverflow),
        ok("I8 min", i8(INT64_MIN), VT_DECIMAL, dec(true, 0, 0, 9223372036854775808ull)),
        ok("UI8 max", ui8(UINT64_MAX), VT_DECIMAL, dec(false, 0, 0, kAllOnes)),
        ok("negative zero loses its sign", str(u"-0"), VT_DECIMAL, dec(false, 0, 0, 0)),
        ok("to text", dec(true, 2, 0, 250), VT_BSTR, str(u"-2.5")),
        ok("max to text", dec(false, 0, 0xFFFFFFFF, kAllOnes), VT_BSTR, str(u"79228162514264337593543950335")),
        ok("smallest to text", dec(false, 28, 0, 1), VT_BSTR, str(u"0.0000000000000000000000000001")),
        ok("to R8", dec(false, 28, 0, 1), VT_R8, r8(1e-28)),
        ok("max to R8", dec(false, 0, 0xFFFFFFFF, kAllOnes), VT_R8, r8(7.9228162514264338e28)),
        ok("to I4 half to even", dec(false, 1, 0, 25), VT_I4, i4(2)),
        ok("to I4 half to even up", dec(false, 1, 0, 35), VT_I4, i4(4)),
        ok("to I4 just below the edge", dec(false, 1, 0, 21474836474), VT_I4, i4(INT32_MAX)),
        fails("to I4 rounding past the edge", dec(false, 1, 0, 21474836475), VT_I4, kOverflow),
        ok("negative half into unsigned", dec(true, 1, 0, 5), VT_UI1, ui1(0)),
        fails("max to UI8", dec(false, 0, 1, 0), VT_UI8, kOverflow),
        ok("UI8 max", dec(false, 0, 0, kAllOnes), VT_UI8, ui8(UINT64_MAX)),
        fails("scale 29 is malformed", dec(false, 29, 0, 1), VT_R8, E_INVALIDARG),
        ok("copy keeps the scale", dec(false, 3, 0, 1500), VT_DECIMAL, dec(false, 3, 0, 1500)),
    });
}

}  // namespace
