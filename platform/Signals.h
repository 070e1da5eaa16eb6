#pragma once
// Termination requests from outside (SIGTERM, SIGINT, SIGHUP) delivered on the event loop, so
// the program can close its main window through its normal unload. A second request while the
// first is being handled ends the process at once.
#include <chrono>
#include <functional>

namespace platform {

// Calls `onRequest` on the thread running the event loop at the first request. Call once,
// after the application object exists.
void installTerminationHandler(std::function<void()> onRequest);

// Once the program's own work is done and everything of the user's is written: ends the
// process with `code` if it still runs `after` from now. The toolkit's teardown that follows
// can hang for ever (Qt 6.4's Wayland plugin, joining its event thread, was seen to under
// load).
void endProcessIfStillRunningAfter(std::chrono::milliseconds after, int code);

} // namespace platform
