#include "startupheap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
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

} // namespace wendox
