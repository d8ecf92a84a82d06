#include "run.h"
#include "startupheap.h"

int main(int argc, char **argv)
{
    wendox::reserveStartupHeap();
    return wendox::run(argc, argv);
}
