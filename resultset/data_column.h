// DataColumn: one result column of a DataSet. Holds the driver's description of the column, the
// current row's value and the first row's value. How values are read is chosen once, when the
// column is described (read_kind.h): as a String (the character, date, time and GUID types), as
// an array of bytes (the binary types), or as a number: a Double, or a DECIMAL where a Double
// would round digits away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "autort/error.hpp"
#include "autort/object.hpp"
#include "autort/string.hpp"
#include "autort/variant.hpp"
#include "platform/handle_table.h"
#include "platform/narrow_text.h"
#include "platform/odbc.h"
#include "resultset/bound_rows.h"
#include "resultset/column_number.h"
#include "resultset/data_set.h"
#include "resultset/value_reading.h"

namespace nuva {

class DataColumn : public rt::Object, private CellViewer {
public:
    DataColumn();
    ~DataColumn() override;

    // A release may have been the last one from outside the cycles of the set it belongs to
    // (data_set_lifetime.cpp).
    ULONG Release() override {
        const ULONG left = rt::Object::Release();
        if (left != 0 && oParent_ && oParent_->mayBeForgotten()) oParent_->memberReleased();
        return left;
    }

    // The set the column belongs to. A client may put another set or nothing; the column uses it
    // for nothing but telling that set that it holds it (a forgotten set closes,
    // data_set_lifetime.cpp).
    rt::ComPtr<DataSet> oParent() const;
    void oParent(rt::ComPtr<DataSet> parent);
    // Empty until the first row was captured.
    rt::Variant FirstRow() const { return vFirstRow_; }
    // Empty, a String, a Double, a DECIMAL or an array of bytes: a new Variant each call, the one
    // copy the caller gets.
    rt::Variant Value() const;
    // Column size plus decimal digits; the platform's overflow error when the sum leaves 32 bits.
    int32_t Length() const;
    rt::String Name() const { return sName_; }
    // The type code widened with its sign (a SQLDataTypes value or any other ODBC code).
    int32_t ColumnDataType() const { return iDataType_; }

    // Stores the description; a type code outside 16 signed bits fails with the platform's
    // overflow error.
    void Describe(const rt::String& name, int16_t column, int32_t sqlType, int32_t columnSize,
                  int16_t decimalDigits, odbc::Handle hStmt);
    // How values are read (by default: the code page of the moment, each type code by default).
    void ReadValuesWith(const ValueReading& reading);
    // How this column's values are read, as chosen from its type code.
    ReadKind readKind() const noexcept { return readKind_; }
    // Reads the current row's value from the driver. A read that the driver refuses (SQL_ERROR,
    // or a statement handle that is no longer good) leaves the value Empty and raises 0x80040032
    // with the driver's diagnostics; SQL_NO_DATA (nothing left of the value) leaves it Empty. A
    // conversion to a double that the driver refuses is no such read: the text is read instead.
    void FetchValue();
    // What the reads of one row found besides the values: the first read that the driver
    // refused, its diagnostics taken at once (the next call on the statement clears them).
    struct RowReads {
        std::unique_ptr<rt::Error> refused;  // a pointer: a row that reads cleanly pays one store
    };
    // The same for a set that looked its statement up once for the row, without raising: a
    // refused read is recorded in row. Used when it is this column's statement; a column of
    // another statement (a client may put one into Columns) reads its own, whose row is no
    // concern of this one: a refused read leaves it Empty, and is not recorded.
    void FetchValue(const odbc::ResolvedStatement& rowStatement, RowReads& row);
    // No row is current (the data ended, or the fetch failed): the value is Empty, nothing asked.
    void ClearValue() noexcept;
    void SaveFirstRow() { vFirstRow_ = Value(); }

    // Bound reads (bound_rows.h), for the set that owns the statement.
    static constexpr size_t kNotBound = SIZE_MAX;
    odbc::Handle statement() const noexcept { return hStmt_; }
    // The cell that the column's values take when its set binds it; nullopt: it reads through
    // SQLGetData. A double cell only where the driver converts every value of the column's type
    // (bindDoubles): a bound conversion that it refused would fail the whole row.
    std::optional<BoundRows::Column> boundColumn(bool bindDoubles) const;
    // From here the column reads the current row of rows, from cell `slot` (kNotBound: through
    // SQLGetData, once the driver stands on that row). A value that fits its cell is not copied:
    // the column shows the cell of its set's current row, and keeps a copy of its own only when
    // the set moves on without it (or closes).
    void ReadFrom(std::shared_ptr<BoundRows> rows, size_t slot) noexcept;
    bool readsFrom(const BoundRows& rows) const noexcept { return rows_.get() == &rows; }

private:
    // A column of another statement than the row's: refusals are not recorded. Out of line, so
    // that the row's reads pay nothing for it.
    [[gnu::noinline]] void readOwnStatement();
    // A refused read is recorded in row when there is one.
    void read(const odbc::ResolvedStatement& hStmt, RowReads* row);
    void readInteger(const odbc::ResolvedStatement& hStmt, RowReads* row);
    // False when the driver refused the conversion (the text is read then).
    bool readDouble(const odbc::ResolvedStatement& hStmt);
    void keepNumber(const ColumnNumber& number) noexcept;
    // A decimal, bytes or Empty: the kinds that need more than a number or a string.
    rt::Variant otherValue() const;
    // After a read that gave no value: SQL_ERROR and SQL_INVALID_HANDLE are refusals.
    void noValue(odbc::Return result, RowReads* row) const;
    void keepBuffersSmall() noexcept;
    // Bound reads: the rest of FetchValue's work, out of line, when the cell is not shown already.
    void fetchValueSlowly(const odbc::ResolvedStatement& rowStatement, RowReads& row);
    // Whether the cell holds its whole value; shown_ then says where.
    bool show(const BoundRows::Cell& cell) noexcept;
    rt::Variant shownValue() const;
    // The cell's value into vValue_; false when it did not fit the cell.
    bool readCell(const BoundRows::Cell& cell);
    void stopViewing() noexcept;
    void keepCurrentValue() noexcept override;

    rt::ComPtr<DataSet> oParent_;
    int16_t iDataType_ = 0;
    rt::String sName_;
    int16_t iColumn_ = 0;
    int32_t lColumnSize_ = 0;
    int16_t iDecimalDigits_ = 0;
    odbc::Handle hStmt_ = 0;
    rt::Variant vFirstRow_;
    // The current row's value. Its text is kept decoded in a buffer that the next row reuses,
    // so that a row costs no allocation until a caller asks for the value.
    struct CurrentValue {
        enum class Kind : uint8_t { Empty, Number, Decimal, Text, Bytes } kind = Kind::Empty;
        double number = 0;
        DECIMAL decimal{};
        rt::String units;  // grows, never shrinks while it stays small; the text is units[0, length)
        size_t length = 0;  // of the text, or of the bytes in bytes_
    } vValue_;
    // What the driver delivered, kept from row to row like the decoded text.
    std::string bytes_;
    ValueReading reading_;
    ReadKind readKind_ = ReadKind::Number;
    // Bound reads: the set's cells, this column's among them, and how its cell reads (None: not
    // bound); while viewing_, the value is that cell of the current row, as shown_ found it.
    std::shared_ptr<BoundRows> rows_;
    size_t slot_ = kNotBound;
    BoundRows::Place place_;
    enum class CellRead : uint8_t { None, Integer, Double, Number, Utf8, Text, Bytes } cellRead_ = CellRead::None;
    bool viewing_ = false;
    struct Shown {
        const char* data = nullptr;  // null: a NULL in an integer or double cell
        size_t length = 0;           // of a text's or bytes' value
    } shown_;
};

}  // namespace nuva
