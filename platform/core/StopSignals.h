#pragma once
#include <functional>

// SIGTERM, SIGINT and SIGHUP as a request to end the program in order: the handler only
// wakes the main thread, which then calls onStop from its event loop. Installed before the
// database client loads, whose own handlers pass the signals on to it; the client's engine
// then refuses to shut itself down for them and goes only at the program's exit.
namespace platform::stop {

// Call on the main thread, with the application object made.
void installStopHandler(std::function<void()> onStop);

}  // namespace platform::stop
