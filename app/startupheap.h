#pragma once

namespace wendox {

// Backs the first tens of megabytes of the heap with transparent huge pages
// where the system leaves that to the program. Start-up makes hundreds of
// thousands of small allocations; with 4 KiB pages every first touch is a page
// fault, which is expensive on virtual machines. Call first thing in main().
void reserveStartupHeap();

} // namespace wendox
