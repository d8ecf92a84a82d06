#include "router.h"

namespace wendox {

void registerSessionRoutes(routes::RouteTable &table);
void registerFrameRoutes(routes::RouteTable &table);

// One line per subsystem; each lists its own addresses.
void registerRoutes(routes::RouteTable &table)
{
    registerSessionRoutes(table);
    registerFrameRoutes(table);
}

} // namespace wendox
