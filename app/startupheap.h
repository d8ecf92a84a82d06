#pragma once

namespace wendox {

// Backs the first tens of megabytes of the heap with transparent huge pages
// where the system leaves that to the program. Start-up makes hundreds of
// thousands of small allocations; with 4 KiB pages every first touch is a page
// fault, which is expensive on virtual machines. Call first thing in main().
void reserveStartupHeap();

// Opening a large register, or writing its PDF or spreadsheet, takes hundreds
// of megabytes from the system in a second or two; with 4 KiB pages every one
// of them faults on first touch. glibc backs all it takes with transparent huge
// pages when its tunable says so, and reads tunables only as a program is
// loaded: where the system gives huge pages only to programs that ask, the
// program starts itself again, once, with the tunable set. The environment is
// put back before anything else runs, so programs started from here see it as
// it was. Call first thing in main(), with main's argv; returns when nothing
// was done (other systems, sanitizer builds, the tunable set by the user, or
// the new start failing).
void startWithHugePageHeap(char **argv);

} // namespace wendox
