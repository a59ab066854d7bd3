// Runs a tool and collects its exit code and output (stdout and stderr together).
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <string>

struct ToolRun {
    int exitCode = -1;
    std::string output;
};

inline std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline ToolRun runTool(const std::string& commandLine) {
    ToolRun run;
    FILE* p = popen((commandLine + " 2>&1").c_str(), "r");
    if (!p) return run;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
    int status = pclose(p);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
