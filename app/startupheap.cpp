#include "startupheap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace wendox {

void reserveStartupHeap()
{
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    constexpr std::size_t reserve = std::size_t(32) << 20;
    // The heap grows, and is trimmed back, in steps that leave this much at its
    // top, so the region advised below stays in use.
    if (mallopt(M_TOP_PAD, int(reserve)) == 0)
        return;
    // A block just larger than the free space at the top makes the heap grow now.
    void *block = std::malloc(mallinfo2().keepcost + 64);
    if (!block)
        return;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(hugePage - 1);
    // Without huge pages for the program (or a heap that is not where sbrk says)
    // this fails and nothing changes.
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
    std::free(block);
}

void startWithHugePageHeap(char **argv)
{
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
    static const char tunables[] = "GLIBC_TUNABLES";
    // "1:" and the user's tunables, or "0:" when there were none.
    static const char saved[] = "WENDOX_SAVED_GLIBC_TUNABLES";
    if (const char *before = std::getenv(saved)) {
        if (before[0] == '1' && before[1] == ':')
            setenv(tunables, before + 2, 1);
        else
            unsetenv(tunables);
        unsetenv(saved);
        return;
    }
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string modes((std::istreambuf_iterator<char>(mode)), std::istreambuf_iterator<char>());
    if (modes.find("[madvise]") == std::string::npos)
        return;
    const char *user = std::getenv(tunables);
    if (user && std::strstr(user, "glibc.malloc.hugetlb"))
        return;
    const bool had = user != nullptr;
    const std::string original = had ? user : "";
    const std::string tuned =
        original.empty() ? std::string("glibc.malloc.hugetlb=1") : original + ":glibc.malloc.hugetlb=1";
    setenv(saved, ((had ? "1:" : "0:") + original).c_str(), 1);
    setenv(tunables, tuned.c_str(), 1);
    execv("/proc/self/exe", argv);
    // Not started again: carry on as we are.
    if (had)
        setenv(tunables, original.c_str(), 1);
    else
        unsetenv(tunables);
    unsetenv(saved);
#else
    (void)argv;
#endif
}

} // namespace wendox
