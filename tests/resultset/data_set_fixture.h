// A data set over a result that the scripted driver manager serves, built the way the query
// runner builds one, with an owner that records what the set tells it.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autort/object.hpp"
#include "platform/odbc.h"
#include "resultset/data_column.h"
#include "resultset/data_set.h"
#include "resultset/data_set_owner.h"
#include "tests/resultset/scripted_rows.h"
#include "tests/support/scripted_odbc.h"

namespace nuva::test {

// The column at a position of a set's Columns; null for an item that is no column.
inline rt::ComPtr<DataColumn> column(const rt::ComPtr<DataSet>& set, int32_t position) {
    return rt::implOf<DataColumn>(set->Columns()->at(position).toObject().get());
}

class RecordingOwner : public DataSetOwner {
public:
    void RemoveDataSet(rt::Object& set) override { removed.push_back(&set); }
    std::vector<rt::Object*> removed;
};

// Columns that write their name into a shared list when they go.
class TracedColumn : public DataColumn {
public:
    explicit TracedColumn(std::vector<std::string>* gone) : gone_(gone) {}
    ~TracedColumn() override { gone_->push_back(rt::toUtf8(Name())); }

private:
    std::vector<std::string>* gone_;
};

class TracingFactory final : public ResultSetFactory {
public:
    rt::ComPtr<DataSet> newDataSet() override { return rt::make<DataSet>(*this); }
    rt::ComPtr<DataColumn> newDataColumn() override { return rt::make<TracedColumn>(&gone); }
    std::vector<std::string> gone;
};

class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(odbc::SQLAllocEnv(env), odbc::SQL_SUCCESS);
        ASSERT_EQ(odbc::SQLAllocConnect(env, dbc), odbc::SQL_SUCCESS);
        ASSERT_EQ(odbc::SQLAllocStmt(dbc, stmt), odbc::SQL_SUCCESS);
    }

    // Statement, connection, one AddColumn per column (names padded to 255 as the runner does),
    // the first fetch and the first-row capture.
    rt::ComPtr<DataSet> open(ResultSetFactory& factory = defaultResultSetFactory()) {
        rt::ComPtr<DataSet> set = described(factory);
        set->MoveNext();
        set->CaptureFirstRow();
        return set;
    }

    // The same up to the first fetch, which the test makes.
    rt::ComPtr<DataSet> described(ResultSetFactory& factory = defaultResultSetFactory()) {
        rt::ComPtr<DataSet> set = factory.newDataSet();
        set->StatementHandle(stmt);
        set->Connection(owner);
        int16_t number = 0;
        for (const auto& c : rows.columns) {
            rt::String name = rt::fromUtf8(c.name);
            name.resize(255, u' ');
            try {
                set->AddColumn(name, ++number, c.type, static_cast<int32_t>(c.size), c.digits);
            } catch (const rt::Error&) {
            }
        }
        opened.push_back(set);
        return set;
    }

    // Close what the test left open while the scripted driver manager is still there.
    void TearDown() override {
        for (auto& set : opened) {
            try {
                set->CloseStmt();
            } catch (const rt::Error&) {
            }
        }
    }

    ScriptedOdbc fake;
    ScriptedRows rows{fake};
    std::vector<rt::ComPtr<DataSet>> opened;
    rt::ComPtr<RecordingOwner> owner = rt::make<RecordingOwner>();
    odbc::Handle env = 0, dbc = 0, stmt = 0;
};

}  // namespace nuva::test
