/*
 * Runs the registration tools as child processes, sets up what a client of NUVA.dll needs, and
 * turns both kinds of failed call into one Failure form. SetUp has to succeed before newConnection
 * can work, since the lookup by ProgID needs the registration and the creation needs the
 * apartment. Vtable failures go through failureFromErrorInfo and Invoke failures through
 * failureFromInvoke, so tests can compare the two.
 */
#include "tests/automation/nuva_client.hpp"

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "autort/errorinfo.h"

namespace nuva::test {

ToolRun runTool(const std::string& program, const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent's write end must go before the loop: while it stays open, read never reports end
    // of file. Reading to the end before waitpid matters too, as a child with more output than the
    // pipe holds would block and never exit.
    close(pipeFds[1]);
    ToolRun run;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) run.output.append(buf, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // 127 means execv failed in the child; -1 stands for an end by signal.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

HRESULT nuvaCanUnload() {
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking never
    // loads it. The handle counts as a reference, which dlclose gives back.
    void* handle = dlopen(NUVA_DLL_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return E_FAIL;
    auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(handle, "DllCanUnloadNow"));
    const HRESULT hr = canUnload ? canUnload() : E_FAIL;
    dlclose(handle);
    return hr;
}

ToolRun registerNuva() { return runTool(REGSVR_PATH, {NUVA_DLL_PATH}); }
ToolRun unregisterNuva() { return runTool(REGSVR_PATH, {"-u", NUVA_DLL_PATH}); }

void RegisteredNuva::SetUp() {
    registry_ = std::make_unique<TempRegistry>();
    ToolRun run = registerNuva();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
}

void RegisteredNuva::TearDown() {
    CoUninitialize();
    registry_.reset();
}

IDispatch* newConnection() {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(u"NUVA.ODBCConnection", &clsid);
    EXPECT_EQ(hr, S_OK);
    IDispatch* connection = nullptr;
    if (SUCCEEDED(hr)) {
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&connection));
        EXPECT_EQ(hr, S_OK);
    }
    return connection;
}

Failure failureFromErrorInfo(HRESULT hr, IUnknown* object, const IID& iid) {
    Failure f;
    f.number = hr;
    rt::ComPtr<ISupportErrorInfo> support;
    object->QueryInterface(IID_ISupportErrorInfo, support.putVoid());
    // The object must vouch for this interface first; otherwise the thread's error info could be
    // left from some unrelated call.
    if (!support || support->InterfaceSupportsErrorInfo(iid) != S_OK) {
        f.description = u"<no ISupportErrorInfo for the interface>";
        return f;
    }
    rt::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) {
        f.description = u"<no error info>";
        return f;
    }
    GUID guid{};
    info->GetGUID(&guid);
    if (guid != iid) f.description = u"<error info for another interface> ";
    rt::Bstr source, description, helpFile;
    info->GetSource(source.put());
    info->GetDescription(description.put());
    info->GetHelpFile(helpFile.put());
    // Starts nonzero so that a GetHelpContext that writes nothing shows up in the description.
    DWORD context = 1;
    info->GetHelpContext(&context);
    f.source = source.str();
    f.description += description.str();
    if (!helpFile.str().empty() || context != 0) f.description += u" <with help file or context>";
    return f;
}

Failure failureFromInvoke(HRESULT hr, EXCEPINFO& excep) {
    Failure f;
    f.number = hr;
    if (hr == DISP_E_EXCEPTION) {
        f.number = excep.scode;
        f.source = rt::fromBstr(excep.bstrSource);
        f.description = rt::fromBstr(excep.bstrDescription);
        if (excep.wCode != 0 || excep.bstrHelpFile || excep.dwHelpContext != 0)
            f.description += u" <with wCode, help file or context>";
    }
    // The strings are freed whatever hr is, so the caller must pass an initialized EXCEPINFO.
    // Clearing it afterwards prevents a second free on reuse.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    excep = EXCEPINFO{};
    return f;
}

}  // namespace nuva::test
