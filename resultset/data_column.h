// DataColumn: one result column of a DataSet. Holds the driver's description of the column, the
// current row's value and the first row's value. Values are read from the driver as text and
// kept as a String (the character, date and time types) or as a Double (every other code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "autort/object.hpp"
#include "autort/string.hpp"
#include "autort/variant.hpp"
#include "platform/handle_table.h"
#include "platform/narrow_text.h"
#include "platform/odbc.h"
#include "resultset/bound_rows.h"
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
    // Empty, a String or a Double: a new Variant each call, the one copy the caller gets.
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
    // How values are read (by default: the code page of the moment, every number from its text).
    void ReadValuesWith(const ValueReading& reading);
    // Reads the current row's value from the driver. A read that the driver refuses (SQL_ERROR,
    // or a statement handle that is no longer good) leaves the value Empty and raises 0x80040032
    // with the driver's diagnostics; SQL_NO_DATA (nothing left of the value) leaves it Empty.
    void FetchValue();
    // The same for a set that looked its statement up once for the row: used when it is this
    // column's statement. A column of another statement (a client may put one into Columns)
    // reads its own, whose row is no concern of this one: a refused read leaves it Empty.
    void FetchValue(const odbc::ResolvedStatement& rowStatement);
    // No row is current (the data ended, or the fetch failed): the value is Empty, nothing asked.
    void ClearValue() noexcept;
    void SaveFirstRow() { vFirstRow_ = Value(); }

    // Bound reads (bound_rows.h), for the set that owns the statement.
    static constexpr size_t kNotBound = SIZE_MAX;
    odbc::Handle statement() const noexcept { return hStmt_; }
    // The cell that the column's values take when its set binds it; nullopt: it reads through
    // SQLGetData.
    std::optional<BoundRows::Column> boundColumn() const;
    // From here the column reads the current row of rows, from cell `slot` (kNotBound: through
    // SQLGetData, once the driver stands on that row). A value that fits its cell is not copied:
    // the column shows the cell of its set's current row, and keeps a copy of its own only when
    // the set moves on without it (or closes).
    void ReadFrom(std::shared_ptr<BoundRows> rows, size_t slot) noexcept;

private:
    // SQL_SUCCESS when a value was read; otherwise the result of the read that gave none.
    odbc::Return read(const odbc::ResolvedStatement& hStmt);
    odbc::Return readInteger(const odbc::ResolvedStatement& hStmt);
    bool readCell(const BoundRows::Cell& cell);
    bool show(const BoundRows::Cell& cell) noexcept;
    void fetchValueSlowly(const odbc::ResolvedStatement& rowStatement);
    rt::Variant shownValue() const;
    void stopViewing() noexcept;
    void keepCurrentValue() noexcept override;
    void keepText(std::string_view text);
    void keepBuffersSmall() noexcept;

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
        enum class Kind : uint8_t { Empty, Number, Text } kind = Kind::Empty;
        double number = 0;
        rt::String units;  // grows, never shrinks while it stays small; the text is units[0, length)
        size_t length = 0;
    } vValue_;
    bool bNumeric_ = false;
    // What the driver delivered, kept from row to row like the decoded text.
    std::string bytes_;
    ValueReading reading_;
    bool readsInteger_ = false;
    std::shared_ptr<BoundRows> rows_;
    size_t slot_ = kNotBound;
    // How the cell is read, chosen when the column is bound (None: not bound).
    enum class CellRead : uint8_t { None, Integer, Number, Utf8, Text } cellRead_ = CellRead::None;
    bool viewing_ = false;  // the value is the cell of the current row of rows_, as shown_ found it
    struct Shown {
        const char* data = nullptr;  // null: an integer cell's NULL
        size_t length = 0;           // of a text cell's value
    } shown_;
};

}  // namespace nuva
