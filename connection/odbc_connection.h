// ODBCConnection: the settings and connection string, connect and close, the open data set list
// with its busy rule, and statement execution. Errors are rt::Error exceptions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "autort/collection.hpp"
#include "autort/object.hpp"
#include "autort/safearray.hpp"
#include "autort/string.hpp"
#include "connection/before_connect_event.h"
#include "connection/sql_lexer.h"
#include "platform/narrow_text.h"
#include "platform/odbc.h"
#include "resultset/data_set.h"
#include "resultset/data_set_owner.h"
#include "resultset/result_set_factory.h"
#include "resultset/row_fetching.h"
#include "resultset/value_reading.h"

namespace nuva {

class ODBCConnection : public DataSetOwner {
public:
    ODBCConnection();

    // Settings. A let of UserID, Password, Server, Database or DSN empties the cached connection
    // string; TimeOut and RowSet_Size leave it alone.
    rt::String UserID() const;
    void UserID(const rt::String& value);
    rt::String Password() const;
    void Password(const rt::String& value);
    rt::String Server() const;
    void Server(const rt::String& value);
    rt::String Database() const;
    void Database(const rt::String& value);
    rt::String DSN() const;
    void DSN(const rt::String& value);
    rt::String WorkStationID() const;
    int32_t TimeOut() const;
    void TimeOut(int32_t value);
    int16_t RowSet_Size() const;
    void RowSet_Size(int16_t value);
    // Built from the template when nothing is cached.
    rt::String ConnectionStr();
    // Cached as given, then parsed into the settings.
    void ConnectionStr(const rt::String& value);

    // Lifecycle.
    bool Busy() const;
    int32_t ConectionID() const;
    bool DoConnection(int32_t lUseCnID = 0);
    bool CloseConnection();

    // Lets the user edit UserID, Password, Server and Database in a modal dialog; takes them over
    // when confirmed, leaving the cached connection string as it is.
    void Configure();

    // Runs a statement that returns no rows; sSQL comes back as converted for the driver.
    bool ExecDirect(rt::String& sSQL);

    // Runs a query whose "?" placeholders take the values that follow the text; the set stands on
    // its first row, and the connection is busy until the set is closed (or forgotten: see
    // data_set.h).
    rt::ComPtr<DataSet> OpenDataSet(const rt::String& sSQL, rt::SafeArrayRef SQLParams);
    // The classes data sets and columns are made of (the Automation layer puts in its own).
    void ResultSetClasses(ResultSetFactory& factory) noexcept { resultSetFactory_ = &factory; }

    // BeforeConnect, raised inside DoConnection before a connection of its own is made.
    using EventToken = BeforeConnectEvent::Token;
    EventToken subscribeBeforeConnect(std::function<void()> handler);
    void unsubscribeBeforeConnect(EventToken token) noexcept;

    // Internal, for the component's own classes.
    void RemoveDataSet(rt::Object& dataSet) override;
    uint32_t openListEntries(const rt::Object& dataSet) const noexcept override;
    // Enters an open data set in colDataSets; the connection is busy from then on.
    void addOpenDataSet(rt::Object& dataSet);
    // Raises the first diagnostic record of a failed statement as 0x80040032.
    [[noreturn]] void RaiseOdbcError(odbc::Handle hStmt);

protected:
    ~ODBCConnection() override;

private:
    rt::String BuildConnectionStr();
    void ParseConnectionStr();
    static rt::String GetWorkstationName();

    [[noreturn]] void WaitWhileBusy();
    void closeOwnedHandles();

    bool AllocAndExecute(odbc::Statement& hStmt, rt::String& sSQL);
    rt::ComPtr<DataSet> RunQuery(rt::String& sSQL);
    // The dialect is asked once per connection, right after connecting (or at first use of an
    // adopted handle), with the session's settings; these are asked again before a fill that
    // meets a backslash, since a client may have changed them since.
    void readLiteralRules() noexcept;
    void readDialect() noexcept;
    void readSessionLiteralRules() noexcept;
    // How data sets fetch rows (row_fetching.cpp), asked of the driver with the dialect.
    void readRowFetching() noexcept;
    // The first column of the first row of a query, as text; nothing when no row or value came.
    std::optional<std::string> readSetting(const char16_t* query);
    LiteralRules literalRules(rt::StringView sql, rt::SafeArrayRef values);
    void SetQueryTimeout(odbc::Handle hStmt);
    // How the data sets of this connection read their values.
    ValueReading valueReading() const;
    bool bSharedConnection() const noexcept { return hDbc_.isBorrowed(); }

    rt::ComPtr<rt::Collection> colDataSets_;
    rt::String sUserID_;
    rt::String sPassword_;
    rt::String sServer_;
    rt::String sDatabase_;
    rt::String sDSN_;
    rt::String sWorkStationID_;
    rt::String sConnectionStr_;
    int32_t lTimeOut_ = 0;
    int16_t iRowSetSize_ = 0;
    odbc::Environment hEnv_;
    // Borrowed for a connection adopted through DoConnection(lUseCnID): used, never released.
    odbc::Connection hDbc_;
    // Looked up as the connection is made: its text goes and comes in this code page.
    platform::CodePage codePage_ = platform::CodePage::current();
    BeforeConnectEvent evBeforeConnect_;
    ResultSetFactory* resultSetFactory_ = &defaultResultSetFactory();
    odbc::Handle hLiteralRulesDbc_ = 0;
    LiteralRules literals_;
    RowFetching rowFetching_;
};

}  // namespace nuva
