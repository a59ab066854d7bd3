// What the tests need to be a client of NUVA.dll: the tools run as child processes, a private
// registry, NUVA.dll registered in it, and the error a failed call left behind.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autort/com.h"
#include "autort/dispatch.h"
#include "autort/string.hpp"
#include "tests/support/temp_registry.hpp"
#include "tests/support/test_env.h"

namespace nuva::test {

struct ToolRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// Runs a program with the arguments and waits for it.
ToolRun runTool(const std::string& program, const std::vector<std::string>& args);

// regsvr [-u] NUVA.dll; the tool's exit code and output.
ToolRun registerNuva();
ToolRun unregisterNuva();

// The program's apartment on the main thread and NUVA.dll registered in a private registry, for
// a whole test program.
class RegisteredNuva : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<TempRegistry> registry_;
};

// A new connection created by its programmatic identifier; fails the test otherwise.
IDispatch* newConnection();  // the caller owns the reference

// S_OK when NUVA.dll has no object alive (its DllCanUnloadNow).
HRESULT nuvaCanUnload();

// Number, source and description of a failure, from either path.
struct Failure {
    HRESULT number = S_OK;
    rt::String source;
    rt::String description;
};

// The thread's error info after a failed vtable call on `iid` (which must answer
// ISupportErrorInfo for it); number is hr.
Failure failureFromErrorInfo(HRESULT hr, IUnknown* object, const IID& iid);
// A failed Invoke: DISP_E_EXCEPTION's EXCEPINFO, or the bare HRESULT.
Failure failureFromInvoke(HRESULT hr, EXCEPINFO& excep);

}  // namespace nuva::test
