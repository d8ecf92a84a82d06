#pragma once

namespace wendox {

// The only entry of the application: returns when the event loop ends.
int run(int argc, char **argv);

} // namespace wendox
