/*
 * Sets up the huge-page heap before anything else, then runs the application.
 */
#include "run.h"
#include "startupheap.h"

int main(int argc, char **argv)
{
    wendox::startWithHugePageHeap(argv);
    wendox::reserveStartupHeap();
    return wendox::run(argc, argv);
}
