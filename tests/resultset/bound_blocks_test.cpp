// Rows in blocks through bound cells, with the failures inside a block that no real driver gives
// on demand (PostgreSQL's driver, the one that reads blocks, holds the whole result before the
// first fetch): the rows before the failure are delivered as they would be one at a time, then
// the failure raises with the diagnostics the block's fetch reported.
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "autort/error.hpp"
#include "tests/resultset/data_set_fixture.h"

namespace nuva::test {
namespace {

using rt::Variant;

// The scripted rows served in blocks into the cells the set binds. Installed before the
// statement is allocated, so that its handle belongs to this table.
class BlockRows {
public:
    explicit BlockRows(ScriptedRows& rows) : rows_(rows), api_(dm::current()) {
        api_.SQLBindCol = &bindCol;
        api_.SQLExtendedFetch = &extendedFetch;
        api_.SQLSetPos = &setPos;
        api_.SQLRowCount = &rowCount;
        api_.SQLSetStmtOption = &setStmtOption;
        active_ = this;
        installed_ = std::make_unique<dm::ScopedApi>(api_);
    }
    ~BlockRows() { active_ = nullptr; }

    size_t errorRow = 0;  // a row (from 1) whose status is SQL_ROW_ERROR in a block that warns
    size_t failFrom = 0;  // the row (from 1) at which a block fails, after the rows before it
    size_t blocks = 0;    // SQLExtendedFetch calls

private:
    struct Binding {
        void* cells;
        dm::SQLLEN width;
        dm::SQLLEN* indicators;
    };

    static dm::SQLRETURN bindCol(dm::SQLHANDLE, dm::SQLUSMALLINT column, dm::SQLSMALLINT type, dm::SQLPOINTER cells,
                                 dm::SQLLEN width, dm::SQLLEN* indicators) {
        if (type != 1) return -1;  // only text here
        active_->bindings_[column] = Binding{cells, width, indicators};
        return 0;
    }
    static dm::SQLRETURN setStmtOption(dm::SQLHANDLE, dm::SQLUSMALLINT option, dm::SQLULEN value) {
        if (option == 9) active_->rowset_ = size_t(value);  // SQL_ROWSET_SIZE
        return 0;
    }
    static dm::SQLRETURN rowCount(dm::SQLHANDLE, dm::SQLLEN* count) {
        *count = dm::SQLLEN(active_->rows_.rows.size());
        return 0;
    }
    static dm::SQLRETURN setPos(dm::SQLHANDLE, dm::SQLULEN, dm::SQLUSMALLINT, dm::SQLUSMALLINT) { return 0; }

    static dm::SQLRETURN extendedFetch(dm::SQLHANDLE, dm::SQLUSMALLINT, dm::SQLLEN, dm::SQLULEN* fetched,
                                       dm::SQLUSMALLINT* status) {
        BlockRows& b = *active_;
        ++b.blocks;
        bool warned = false;
        size_t k = 0;
        for (; k < b.rowset_ && b.next_ < b.rows_.rows.size(); ++k, ++b.next_) {
            if (b.failFrom && b.next_ + 1 >= b.failFrom) {
                *fetched = k;
                b.next_ = b.rows_.rows.size();
                return -1;
            }
            for (auto& [column, binding] : b.bindings_) {
                const std::optional<std::string>& value = b.rows_.rows[b.next_][column - 1];
                char* cell = static_cast<char*>(binding.cells) + k * size_t(binding.width);
                if (!value) {
                    binding.indicators[k] = -1;
                    continue;
                }
                std::memcpy(cell, value->c_str(), value->size() + 1);
                binding.indicators[k] = dm::SQLLEN(value->size());
            }
            status[k] = b.errorRow == b.next_ + 1 ? 5 : 0;
            warned = warned || status[k] == 5;
        }
        *fetched = k;
        if (k == 0) return 100;
        return warned ? 1 : 0;
    }

    static inline BlockRows* active_ = nullptr;
    ScriptedRows& rows_;
    dm::Api api_;
    std::unique_ptr<dm::ScopedApi> installed_;
    std::map<dm::SQLUSMALLINT, Binding> bindings_;
    size_t rowset_ = 1;
    size_t next_ = 0;
};

class BoundBlocks : public DataSetTest {
protected:
    BoundBlocks() {
        rows.columns = {{"T", 12, 20, 0}};
        for (int i = 1; i <= 10; ++i) rows.rows.push_back({"r" + std::to_string(i)});
        fake.diagnostic({"HY000", "the block lost its way"});
    }

    rt::ComPtr<DataSet> openInBlocks() {
        rt::ComPtr<DataSet> set = described();
        set->FetchRowsWith(RowFetching{true, false, 4});
        set->MoveNext();
        set->CaptureFirstRow();
        return set;
    }

    // The rows read before the scan ended, and the error that ended it.
    long scan(DataSet& set, std::optional<rt::Error>& error) {
        auto t = column(rt::ComPtr<DataSet>(&set), 1);
        long read = 0;
        try {
            for (; !set.Eof(); set.MoveNext()) {
                EXPECT_EQ(t->Value().toString(), u"r" + rt::fromUtf8(std::to_string(read + 1)));
                ++read;
            }
        } catch (const rt::Error& e) {
            error = e;
        }
        EXPECT_TRUE(t->Value().isEmpty());
        return read;
    }

    BlockRows blocks{rows};  // before the fixture allocates the statement
};

void expectTheBlocksDiagnostic(const std::optional<rt::Error>& error) {
    ASSERT_TRUE(error);
    EXPECT_EQ(uint32_t(error->number()), 0x80040032u);
    EXPECT_EQ(error->description(),
              u"Error Executing SQL Statement\r\nODBC [State::HY000] Error::the block lost its way");
}

TEST_F(BoundBlocks, RowsComeInBlocks) {
    auto set = openInBlocks();
    std::optional<rt::Error> error;
    EXPECT_EQ(scan(*set, error), 10);
    EXPECT_FALSE(error);
    EXPECT_EQ(blocks.blocks, 4u) << "three blocks of rows and the one that found none";
    set->CloseStmt();
}

TEST_F(BoundBlocks, ARowThatFailsInsideABlockEndsTheDataThereWithTheBlocksDiagnostic) {
    blocks.errorRow = 6;
    auto set = openInBlocks();
    std::optional<rt::Error> error;
    EXPECT_EQ(scan(*set, error), 5);
    expectTheBlocksDiagnostic(error);
    EXPECT_TRUE(set->Eof());
    set->CloseStmt();
}

TEST_F(BoundBlocks, ABlockThatFailsAfterSomeRowsDeliversThemThenTheFailure) {
    blocks.failFrom = 7;
    auto set = openInBlocks();
    std::optional<rt::Error> error;
    EXPECT_EQ(scan(*set, error), 6);
    expectTheBlocksDiagnostic(error);
    EXPECT_TRUE(set->Eof());
    set->CloseStmt();
}

}  // namespace
}  // namespace nuva::test
