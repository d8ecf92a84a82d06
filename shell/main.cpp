#include "run.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Wendox_CorePlugin)

int main(int argc, char **argv)
{
    return wendox::run(argc, argv);
}
