// A small program that the shell's tests run as a separate process, where a test needs another
// process: under a tool (strace, LD_DEBUG), killed in the middle of its work, or with limits
// that must not apply to the test itself.
//
//   shell_harness read-configs <size>       reads files of <size> bytes from standard input one
//                                           after the other; prints how many were read whole
//   shell_harness write-config <path>       writes the default settings to <path> once
//   shell_harness write-configs <path>      writes two different trees to <path> in turns until
//                                           killed, after leaving each once in <path>.a, <path>.b
//   shell_harness load-plugins <folder>     loads the plug-ins of <folder>, then frees them

#include "platform/Sanitizers.h"
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/Config.h"
#include "shell/PluginModules.h"

namespace {

int ReadConfigs(size_t size)
{
#if !defined(OV_UNDER_ASAN) && !defined(OV_UNDER_TSAN)
    // Without a sanitizer's shadow memory the address space can be limited outright.
    rlimit limit{1ull << 30, 1ull << 30};
    setrlimit(RLIMIT_AS, &limit);
#endif
    std::vector<uint8_t> buffer(size);
    long files = 0;
    long whole = 0;
    while (std::fread(buffer.data(), 1, size, stdin) == size) {
        COV_Config config;
        whole += config.ReadBytes(buffer.data(), size);
        config.BuildDefaults();
        // Whatever was read, the defaults are all there afterwards.
        if (config.GetItemsCount() < 31 || !config.Item("Общие", "Использование памяти")) {
            std::fprintf(stderr, "defaults missing after file %ld\n", files);
            return 2;
        }
        ++files;
    }
    std::printf("%ld %ld\n", files, whole);
    return 0;
}

int WriteConfigs(const std::string& path)
{
    COV_Config a;
    a.BuildDefaults();
    COV_Config b;
    b.BuildDefaults();
    // Large enough that a write takes a while.
    std::vector<char> big(2 << 20, 'a');
    big.back() = 0;
    a.Add("Проба", "Много", OV_ATTR_STRING, static_cast<uint32_t>(big.size()), 6)->SetString(big.data(), 0);
    std::fill(big.begin(), big.end() - 1, 'b');
    b.Add("Проба", "Много", OV_ATTR_STRING, static_cast<uint32_t>(big.size()), 6)->SetString(big.data(), 0);
    if (!a.WriteFile(path + ".a") || !b.WriteFile(path + ".b") || !a.WriteFile(path))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (unsigned i = 0;; ++i)
        (i % 2 ? a : b).WriteFile(path);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 64;
    const std::string mode = argv[1];
    if (mode == "read-configs")
        return ReadConfigs(static_cast<size_t>(std::strtoul(argv[2], nullptr, 10)));
    if (mode == "write-config") {
        COV_Config config;
        config.BuildDefaults();
        return config.WriteFile(argv[2]) ? 0 : 1;
    }
    if (mode == "write-configs")
        return WriteConfigs(argv[2]);
    if (mode == "load-plugins") {
        CPluginModules modules;
        modules.SetLog([](const std::string& line) { std::fprintf(stderr, "LOG %s\n", line.c_str()); });
        modules.LoadFolder(nullptr, argv[2]);
        std::fprintf(stderr, "LOADED %zu\n", modules.Modules().size());
        modules.FreeAll();
        std::fprintf(stderr, "FREED\n");
        return 0;
    }
    return 64;
}
