// Reading values, classifying type codes and the description, through the scripted driver
// manager (truncation, unknown totals and failing reads on demand).
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autort/error.hpp"
#include "resultset/read_kind.h"
#include "resultset/sql_data_types.h"
#include "resultset/value_reading.h"
#include "tests/connection/expect_error.h"
#include "tests/resultset/data_set_fixture.h"

namespace nuva::test {
namespace {

using rt::Variant;

// Tests how a column turns the driver's bytes into a Variant and how it checks and classifies its
// description, with scripted rows in place of a database. A test fills rows with column types and
// values, opens a set and reads its columns; rows also records the buffer length and data type of
// the reads and can override their results. Closing a set uses up the fixture's statement, so a
// loop that opens another set allocates stmt again first. The later tests build a DataColumn or
// DataSet directly, to pass descriptions of their own choosing.
std::string text(const Variant& v) { return v.vt == VT_BSTR ? rt::toUtf8(rt::fromBstr(v.bstrVal)) : "<not text>"; }

// The bytes of an array of bytes; "<not bytes>" for any other value.
std::string bytes(const Variant& v) {
    if (v.vt != (VT_ARRAY | VT_UI1) || !v.parray || v.parray->cDims != 1) return "<not bytes>";
    return std::string(static_cast<const char*>(v.parray->pvData), v.parray->rgsabound[0].cElements);
}

TEST_F(DataSetTest, ReadsEveryValueWholeInAsFewCallsAsTheDriverNeeds) {
    // A 255-byte read delivers 254 bytes and a terminator, so 254 fits one call and 255 needs a
    // second. With a known total the remainder can be asked for at once: 10,000 bytes take one
    // call for 254 and one for 9,746. With an unknown total the buffer has to grow, since steps of
    // 254 bytes would need 40 calls where 4 are allowed.
    const struct {
        size_t length;
        bool unknownTotal;
        size_t maxCalls;
    } cases[] = {
        {0, false, 1},      {1, false, 1},      {254, false, 1},   {255, false, 2},
        {256, false, 2},    {509, false, 2},    {10000, false, 2}, {3'000'000, false, 4},
        {254, true, 1},     {255, true, 2},     {10000, true, 4},  {100000, true, 6},
    };
    for (const auto& c : cases) {
        std::string value;
        for (size_t i = 0; i < c.length; ++i) value += char('a' + i % 26);
        rows.columns = {{"T", SQLVarchar}};
        rows.rows = {{value}};
        rows.unknownTotal = c.unknownTotal;
        // Otherwise the list would still hold the reads of the case before, and both the count and
        // front() would be wrong.
        rows.getDataLengths.clear();
        auto set = open();
        EXPECT_EQ(text(column(set, 1)->Value()), value) << c.length;
        EXPECT_LE(rows.getDataLengths.size(), c.maxCalls) << c.length;
        EXPECT_EQ(rows.getDataLengths.front(), 255) << "the first read uses the 255-byte buffer";
        if (c.length < 255) {
            EXPECT_EQ(rows.getDataLengths.size(), 1u) << c.length;
        }
        set->CloseStmt();
        ASSERT_EQ(odbc::SQLAllocStmt(dbc, stmt), odbc::SQL_SUCCESS);
    }
}

TEST_F(DataSetTest, JoinsTheBytesBeforeConvertingSoNoCharacterIsCut) {
    // 253 ASCII bytes, then a two-byte character across the end of the first read.
    const std::string value = std::string(253, 'x') + "\xC3\xA9" + "tail";
    rows.columns = {{"T", SQLVarchar}};
    rows.rows = {{value}};
    auto set = open();
    // The first read ends after 253 letters and the byte 0xC3, its 254th. Converted alone, neither
    // that byte nor the 0xA9 that opens the second read is a character, so the é would be lost.
    EXPECT_EQ(column(set, 1)->Value().toString(), rt::String(253, u'x') + u"\u00E9tail");
}

TEST_F(DataSetTest, ANulInsideAValueIsKeptInEveryRead) {
    auto withNul = [](size_t length, std::initializer_list<size_t> nuls) {
        std::string value;
        for (size_t i = 0; i < length; ++i) value += char('a' + i % 26);
        for (size_t at : nuls) value[at] = '\0';
        return value;
    };
    const std::string values[] = {
        withNul(10, {1}),                   // fits the first read
        withNul(292, {1}),                  // in the first of two reads
        withNul(292, {253}),                // the first read's last byte
        withNul(292, {254}),                // the second read's first byte
        withNul(6000, {0, 300, 5999}),      // in the first, second and last reads
        std::string(600, '\0'),
    };
    for (const std::string& value : values) {
        // With an unknown total the indicator does not say how many bytes a filled buffer holds.
        // Taking the first NUL as the end would then cut the value, so both ways of reporting are
        // tried.
        for (bool unknownTotal : {false, true}) {
            // Both columns carry the same bytes under two different text type codes, which must
            // read alike.
            rows.columns = {{"T", SQLVarchar}, {"L", -1}};
            rows.rows = {{value, value}};
            rows.unknownTotal = unknownTotal;
            auto set = open();
            for (int32_t i = 1; i <= 2; ++i) {
                EXPECT_TRUE(text(column(set, i)->Value()) == value)
                    << value.size() << " bytes, unknown total " << unknownTotal << ": read "
                    << text(column(set, i)->Value()).size();
            }
            set->CloseStmt();
            ASSERT_EQ(odbc::SQLAllocStmt(dbc, stmt), odbc::SQL_SUCCESS);
        }
    }
}

TEST_F(DataSetTest, ANumberEndsAtANulEvenInALongValue) {
    // Joining the reads past a NUL would make 1 followed by hundreds of nines, an infinity.
    rows.columns = {{"I", SQLInteger}, {"N", SQLNumeric}, {"B", -3}};
    const std::string value = "1" + std::string(1, '\0') + std::string(600, '9');
    rows.rows = {{value, "-2.5" + value, value}};
    auto set = open();
    EXPECT_EQ(column(set, 1)->Value().dblVal, 1);
    EXPECT_EQ(column(set, 2)->Value().dblVal, -2.51);
    EXPECT_EQ(bytes(column(set, 3)->Value()), value) << "bytes are read whole";
}

// Bytes come whole in as many reads as they need, without a terminator taking a byte of each:
// NUL and high bytes, lengths around the first read's 255 bytes, totals the driver does not know.
TEST_F(DataSetTest, BinaryColumnsReadTheirBytesWhole) {
    for (size_t length : {size_t(0), size_t(1), size_t(254), size_t(255), size_t(256), size_t(5000), size_t(300000)}) {
        std::string value;
        for (size_t i = 0; i < length; ++i) value += char(i * 37 % 256);
        for (bool unknownTotal : {false, true}) {
            rows.columns = {{"B", -2}, {"V", -3}, {"L", -4}};
            rows.rows = {{value, value, value}, {std::nullopt, std::nullopt, std::nullopt}};
            rows.unknownTotal = unknownTotal;
            rows.getDataTypes.clear();
            auto set = open();
            for (int32_t i = 1; i <= 3; ++i) {
                EXPECT_EQ(bytes(column(set, i)->Value()), value) << length << " bytes, unknown total " << unknownTotal;
                EXPECT_EQ(bytes(column(set, i)->FirstRow()), value);
            }
            for (int16_t type : rows.getDataTypes) EXPECT_EQ(type, odbc::SQL_C_BINARY);
            set->MoveNext();
            for (int32_t i = 1; i <= 3; ++i) EXPECT_EQ(bytes(column(set, i)->Value()), "") << "a NULL is no bytes";
            set->CloseStmt();
            ASSERT_EQ(odbc::SQLAllocStmt(dbc, stmt), odbc::SQL_SUCCESS);
        }
    }
}

// The floating columns read the driver's double; where the driver refuses the conversion, the
// number their text gives.
TEST_F(DataSetTest, AFloatingColumnReadsTheDriversDoubleOrItsText) {
    rows.columns = {{"D", SQLDouble}, {"F", SQLFloat}};
    rows.rows = {{std::string("0.1"), std::string("12345678901234567890")}};
    rows.getDataOverride = [&](uint16_t column, int call) -> std::optional<int16_t> {
        if (column == 2 && call == 1) return odbc::SQL_ERROR;
        return std::nullopt;
    };
    auto set = open();
    EXPECT_EQ(column(set, 1)->Value().vt, VT_R8);
    EXPECT_EQ(column(set, 1)->Value().dblVal, 0.1);
    EXPECT_EQ(column(set, 2)->Value().vt, VT_DECIMAL) << "the text of a refused double, beyond 15 digits";
    EXPECT_EQ(column(set, 2)->Value().decVal.Lo64, 12345678901234567890ull);
    EXPECT_EQ((std::vector<int16_t>{odbc::SQL_C_DOUBLE, odbc::SQL_C_DOUBLE, odbc::SQL_C_CHAR}), rows.getDataTypes);
}

// A value of a delivered row that the driver refuses is not read as Empty in silence: the fetch
// that delivered the row raises the driver's diagnostics, after the other columns read theirs.
TEST_F(DataSetTest, AReadTheDriverRefusesRaisesItsDiagnosticsAndTheOtherColumnsStillRead) {
    const struct {
        const char* what;
        int failingCall;
        int16_t result;
        size_t length;
        bool unknownTotal = false;
        bool raises = true;
    } cases[] = {
        {"error", 1, odbc::SQL_ERROR, 10},
        {"invalid handle", 1, odbc::SQL_INVALID_HANDLE, 10},
        {"no data: nothing left of the value", 1, odbc::SQL_NO_DATA_FOUND, 10, false, false},
        {"error in the second read of a long value", 2, odbc::SQL_ERROR, 600},
        {"error in the third read of a long value", 3, odbc::SQL_ERROR, 6000, true},
    };
    for (const auto& c : cases) {
        for (int16_t type : {int16_t(SQLVarchar), int16_t(SQLInteger), int16_t(-4)}) {
            SCOPED_TRACE(std::string(c.what) + ", type " + std::to_string(type));
            rows.columns = {{"A", SQLVarchar}, {"V", type}, {"Z", SQLVarchar}};
            rows.rows = {{std::string("a"), std::string(c.length, '7'), std::string("z")},
                         {std::string("b"), std::string("8"), std::string("y")}};
            rows.unknownTotal = c.unknownTotal;
            rows.getDataOverride = [&](uint16_t column, int call) -> std::optional<int16_t> {
                if (column == 2 && call == c.failingCall) return c.result;
                return std::nullopt;
            };
            fake.diagnostic({"22018", "refused: " + std::string(c.what)});
            auto set = described();
            if (c.raises) {
                test::expectError([&] { set->MoveNext(); }, 0x80040032,
                                  u"Error Executing SQL Statement\r\nODBC [State::22018] Error::refused: " +
                                      rt::fromUtf8(c.what));
            } else {
                set->MoveNext();
            }
            EXPECT_FALSE(set->Eof()) << "the row was delivered";
            EXPECT_TRUE(column(set, 2)->Value().isEmpty());
            EXPECT_EQ(text(column(set, 1)->Value()), "a");
            EXPECT_EQ(text(column(set, 3)->Value()), "z") << "read after the refused one";
            // The next row reads as usual.
            rows.getDataOverride = nullptr;
            set->MoveNext();
            EXPECT_EQ(text(column(set, 3)->Value()), "y");
            set->CloseStmt();
            fake.diagnostic({});
            ASSERT_EQ(odbc::SQLAllocStmt(dbc, stmt), odbc::SQL_SUCCESS);
        }
    }
}

TEST_F(DataSetTest, AWarningWithoutMoreDataKeepsWhatCame) {
    // A warning on a value that fit: the next read answers that nothing is left.
    rows.columns = {{"V", SQLVarchar}};
    rows.rows = {{std::string("short")}};
    // SQL_SUCCESS_WITH_INFO may mean truncation, so the column has to read once more. From the
    // second call on the fake answers by itself, and its answer that nothing is left must not
    // discard the five bytes already read.
    rows.getDataOverride = [&](uint16_t, int call) -> std::optional<int16_t> {
        return call == 1 ? std::optional<int16_t>(odbc::SQL_SUCCESS_WITH_INFO) : std::nullopt;
    };
    auto set = open();
    EXPECT_EQ(text(column(set, 1)->Value()), "short");
}

TEST_F(DataSetTest, ReadsEachTypeCodeAsItsKind) {
    // The character, date, time and GUID types are text; the binary types bytes; the floating
    // types the driver's double; bit, the integers and unknown codes the number their text gives.
    const struct {
        ReadKind kind;
        std::vector<int16_t> codes;
    } kinds[] = {
        {ReadKind::Text, {-9, 1, 9, 10, 11, 12, -1, -8, -10, -11}},
        {ReadKind::Bytes, {-2, -3, -4}},
        {ReadKind::Double, {6, 8}},
        {ReadKind::Number, {2, 3, 4, 5, 7, -7, -5, -6, 91, 92, 93, 0, 13, -12, 32767}},
    };
    rows.rows = {{}};
    std::vector<ReadKind> expected;
    for (const auto& k : kinds) {
        for (int16_t code : k.codes) {
            rows.columns.push_back({"c" + std::to_string(code), code});
            expected.push_back(k.kind);
        }
    }
    rows.rows.front().assign(rows.columns.size(), std::string("12abc"));
    auto set = open();
    ASSERT_EQ(set->Columns()->Count(), int32_t(rows.columns.size()));
    for (int32_t i = 1; i <= set->Columns()->Count(); ++i) {
        auto c = column(set, i);
        const ReadKind kind = expected[size_t(i - 1)];
        EXPECT_EQ(c->readKind(), kind) << rt::toUtf8(c->Name());
        EXPECT_EQ(rows.getDataTypes[size_t(i - 1)], cTypeOf(kind)) << rt::toUtf8(c->Name());
        const Variant v = c->Value();
        if (kind == ReadKind::Text) EXPECT_EQ(text(v), "12abc") << rt::toUtf8(c->Name());
        else if (kind == ReadKind::Bytes) EXPECT_EQ(bytes(v), "12abc") << rt::toUtf8(c->Name());
        else EXPECT_EQ(v.vt == VT_R8 ? v.dblVal : -1, 12) << rt::toUtf8(c->Name());
        EXPECT_EQ(c->ColumnDataType(), rows.columns[size_t(i - 1)].type) << "widened with its sign";
    }
}

TEST_F(DataSetTest, ANullReadsAsNoCharacters) {
    rows.columns = {{"T", SQLVarchar}, {"N", SQLDouble}, {"W", -8}, {"B", -2}, {"I", SQLInteger}};
    rows.rows = {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                 {std::string("abc"), std::string("-4.5e1"), std::string("abc"), std::string("12ab"),
                  std::string("12ab")}};
    auto set = open();
    EXPECT_EQ(text(column(set, 1)->Value()), "");
    EXPECT_EQ(column(set, 2)->Value().vt, VT_R8);
    EXPECT_EQ(column(set, 2)->Value().dblVal, 0);
    EXPECT_EQ(text(column(set, 3)->Value()), "");
    EXPECT_EQ(bytes(column(set, 4)->Value()), "") << "no bytes";
    EXPECT_EQ(column(set, 5)->Value().vt, VT_R8);
    EXPECT_EQ(column(set, 5)->Value().dblVal, 0);
    set->MoveNext();
    EXPECT_EQ(text(column(set, 1)->Value()), "abc");
    EXPECT_EQ(column(set, 2)->Value().dblVal, -45);
    EXPECT_EQ(text(column(set, 3)->Value()), "abc") << "fixed-length Unicode text is text";
    EXPECT_EQ(bytes(column(set, 4)->Value()), "12ab") << "binary is its bytes";
    EXPECT_EQ(column(set, 5)->Value().dblVal, 12);
    EXPECT_EQ(text(column(set, 1)->FirstRow()), "");
}

TEST_F(DataSetTest, LengthIsSizePlusDigitsAndOverflowsInsteadOfWrapping) {
    const struct {
        uint64_t size;
        int16_t digits;
        int32_t length;  // 0 with overflow
        bool overflow;
    } cases[] = {
        {10, 2, 12, false},
        {10, 0, 10, false},
        {0x7FFFFFFF, 0, 0x7FFFFFFF, false},
        {0x7FFFFFFF, 1, 0, true},
        {0xFFFFFFFF, 0, -1, false},  // a size beyond 31 bits reads back as the Long it fits
        {0x80000000, -1, 0, true},
        {5, -7, -2, false},
    };
    for (const auto& c : cases) {
        auto column = rt::make<DataColumn>();
        // The size goes in as a signed number with the same 32 bits. 0xFFFFFFFF becomes -1, and -1
        // + 0 is the expected -1; 0x80000000 becomes -2,147,483,648, from which a digits value of
        // -1 would step below the range. So an overflow can happen at either end, while a negative
        // sum such as 5 - 7 is a valid result.
        column->Describe(u"C", 1, SQLNumeric, static_cast<int32_t>(static_cast<uint32_t>(c.size)), c.digits, 0);
        if (c.overflow) {
            try {
                column->Length();
                ADD_FAILURE() << c.size << " + " << c.digits;
            } catch (const rt::Error& e) {
                EXPECT_EQ(e.number(), rt::errors::Overflow);
            }
        } else {
            EXPECT_EQ(column->Length(), c.length) << c.size << " + " << c.digits;
        }
    }
}

TEST_F(DataSetTest, ATypeCodeBeyondSixteenBitsIsRefused) {
    // The first two are the nearest values outside 16 bits on either side. Cutting a code down
    // would turn it into a different one, 70,000 into 4,464 for example, and the column would be
    // classified by a type it does not have.
    for (int32_t code : {32768, -32769, 70000, std::numeric_limits<int32_t>::min()}) {
        auto c = rt::make<DataColumn>();
        try {
            c->Describe(u"C", 1, code, 10, 0, stmt);
            ADD_FAILURE() << code;
        } catch (const rt::Error& e) {
            EXPECT_EQ(e.number(), rt::errors::Overflow) << code;
        }
    }
    for (int32_t code : {32767, -32768}) {
        auto c = rt::make<DataColumn>();
        c->Describe(u"C", 1, code, 10, 0, stmt);
        EXPECT_EQ(c->ColumnDataType(), code);
    }

    // Through AddColumn: the number carries the component's bits and no column is added.
    auto set = rt::make<DataSet>();
    set->StatementHandle(stmt);
    try {
        set->AddColumn(u"C", 1, 40000, 10, 0);
        ADD_FAILURE() << "added";
    } catch (const rt::Error& e) {
        // Describe called directly raises the plain Overflow number, as above. AddColumn raises a
        // number of its own but keeps the system's text for Overflow, so a caller has to compare
        // with this number.
        EXPECT_EQ(e.number(), static_cast<int32_t>(0x80040006u));
        EXPECT_EQ(e.description(), rt::platformErrorText(rt::errors::Overflow));
    }
    EXPECT_EQ(set->Columns()->Count(), 0);
    // Takes the number back out of the set before the set is destroyed, because the statement
    // belongs to the fixture.
    set->StatementHandle(0);
}

// Where the data source delivers an integer type only as plain decimal integers, its columns are
// read as integers: the same number, no text. Every other column reads as by default.
TEST_F(DataSetTest, IntegerTypesOfTheReadingAreReadAsIntegers) {
    rows.columns = {{"I", SQLInteger}, {"S", SQLSmallInt}, {"D", SQLDouble}, {"T", SQLVarchar}};
    rows.rows = {{std::string("-9007199254740993"), std::string("7"), std::string("7"), std::string("7")},
                 {std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    const ValueReading reading(platform::CodePage("UTF-8"), {{SQLInteger, ReadKind::Integer}});
    ASSERT_EQ(odbc::SQLFetch(stmt), odbc::SQL_SUCCESS);
    std::vector<rt::ComPtr<DataColumn>> columns;
    for (int16_t i = 0; i < 4; ++i) {
        columns.push_back(rt::make<DataColumn>());
        columns[i]->ReadValuesWith(reading);
        columns[i]->Describe(rt::fromUtf8(rows.columns[i].name), int16_t(i + 1), rows.columns[i].type, 10, 0, stmt);
    }
    for (auto& c : columns) c->FetchValue();
    EXPECT_EQ((std::vector<int16_t>{-25, 1, 8, 1}), rows.getDataTypes);
    EXPECT_EQ(columns[0]->Value().vt, VT_DECIMAL) << "beyond 15 digits";
    EXPECT_EQ(columns[0]->Value().decVal.Lo64, 9007199254740993ull);
    EXPECT_EQ(columns[0]->Value().decVal.sign, DECIMAL_NEG);
    EXPECT_EQ(columns[1]->Value().dblVal, 7.0);
    EXPECT_EQ(text(columns[3]->Value()), "7");

    // A NULL is 0, as no text reads; a refused read is Empty, and raised.
    ASSERT_EQ(odbc::SQLFetch(stmt), odbc::SQL_SUCCESS);
    columns[0]->FetchValue();
    EXPECT_EQ(columns[0]->Value().vt, VT_R8);
    EXPECT_EQ(columns[0]->Value().dblVal, 0.0);
    fake.script("SQLGetData", {odbc::SQL_ERROR});
    EXPECT_THROW(columns[0]->FetchValue(), rt::Error);
    EXPECT_TRUE(columns[0]->Value().isEmpty());

    // Read afterwards as text when the reading changes: the reading is the column's whenever it is given.
    columns[0]->ReadValuesWith(ValueReading(platform::CodePage("UTF-8"), {}));
    rows.getDataTypes.clear();
    columns[0]->FetchValue();
    EXPECT_EQ((std::vector<int16_t>{1}), rows.getDataTypes);
}

}  // namespace
}  // namespace nuva::test
