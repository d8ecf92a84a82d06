/*
 * Reserves the startup heap before anything else, then returns what run gives back.
 */
#include "run.h"
#include "startupheap.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

int main(int argc, char **argv)
{
    wendox::reserveStartupHeap();
    return wendox::run(argc, argv);
}
