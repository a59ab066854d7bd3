// DataColumn: one result column of a DataSet. Holds the driver's description of the column, the
// current row's value and the first row's value. Values are read from the driver as text and
// kept as a String (the character, date and time types) or as a Double (every other code).
#pragma once

#include <cstdint>

#include "autort/object.hpp"
#include "autort/string.hpp"
#include "autort/variant.hpp"
#include "platform/handle_table.h"

namespace nuva {

class DataSet;

class DataColumn : public rt::Object {
public:
    DataColumn();
    ~DataColumn() override;

    // The set the column belongs to. A client may put another set or nothing; the column uses it
    // for nothing but telling that set that it holds it (a forgotten set closes, data_set.h).
    rt::ComPtr<DataSet> oParent() const;
    void oParent(rt::ComPtr<DataSet> parent);
    // Empty until the first row was captured.
    rt::Variant FirstRow() const { return vFirstRow_; }
    // Empty, a String or a Double.
    rt::Variant Value() const { return vValue_; }
    // Column size plus decimal digits; the platform's overflow error when the sum leaves 32 bits.
    int32_t Length() const;
    rt::String Name() const { return sName_; }
    // The type code widened with its sign (a SQLDataTypes value or any other ODBC code).
    int32_t ColumnDataType() const { return iDataType_; }

    // Stores the description; a type code outside 16 signed bits fails with the platform's
    // overflow error.
    void Describe(const rt::String& name, int16_t column, int32_t sqlType, int32_t columnSize,
                  int16_t decimalDigits, odbc::Handle hStmt);
    // Reads the current row's value from the driver. Never raises on a driver result: a failed
    // read leaves the value Empty.
    void FetchValue();
    void SaveFirstRow() { vFirstRow_ = Value(); }

private:
    rt::ComPtr<DataSet> oParent_;
    int16_t iDataType_ = 0;
    rt::String sName_;
    int16_t iColumn_ = 0;
    int32_t lColumnSize_ = 0;
    int16_t iDecimalDigits_ = 0;
    odbc::Handle hStmt_ = 0;
    rt::Variant vFirstRow_;
    rt::Variant vValue_;
    bool bNumeric_ = false;
};

}  // namespace nuva
