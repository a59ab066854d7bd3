// NUVA.dll's calls as the threading tests make them, through any pointer: the object itself on
// its own thread, or a proxy elsewhere.
#pragma once

#include <string>
#include <vector>

#include "NUVA.h"
#include "autort/variant.hpp"

namespace marshal_test {

// The calling thread's kernel thread id, as probe_thread() in SQL gives it.
long long kernelThread();
// Makes probe_thread() known to every SQLite database opened from now on (the driver runs in
// this process, on the thread that calls it, so the function reports the thread a call ran on).
void installThreadProbe();

rt::String sqliteConnectionString(const std::string& file);

// Early bound: each returns what the call answered; failures are test failures.
void connect(_ODBCConnection* c, const rt::String& connectionString);
void execute(_ODBCConnection* c, const char16_t* sql);
// OpenDataSet with params, every row read through Columns and each column's Name and Value
// ("name=value|name=value"), then CloseStmt.
std::vector<std::string> scan(_ODBCConnection* c, const char16_t* sql, const std::vector<rt::Variant>& params);

// Late bound through IDispatch: the member by name, args in parameter order (by-reference ones
// point at the caller's variables). DISP_E_EXCEPTION's EXCEPINFO goes to *excep when given.
HRESULT lateCall(IDispatch* object, const char16_t* member, WORD flags, std::vector<VARIANT> args, VARIANT* result,
                 EXCEPINFO* excep = nullptr);
// scan() late bound: OpenDataSet with the values as its parameter array, then the same reading.
std::vector<std::string> lateScan(IDispatch* connection, const char16_t* sql, const std::vector<rt::Variant>& params);

}  // namespace marshal_test
