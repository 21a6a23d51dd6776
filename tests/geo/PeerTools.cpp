/*
 * Runs shell commands through a pipe, capturing their output and success, and supplies quoted
 * arguments and a scratch folder that lives as long as its object.
 */
#include "PeerTools.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>

std::string RunCommand(const std::string& command, bool* ok)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (ok)
            *ok = false;
        return output;
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, n);
    const int status = pclose(pipe);
    // A shell killed by a signal, or a failed pclose, also counts as failure.
    if (ok)
        *ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return output;
}

bool HaveTool(const char* program)
{
    bool ok = false;
    RunCommand(std::string("command -v ") + program + " >/dev/null 2>&1", &ok);
    return ok;
}

std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "ov_geo_XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}
