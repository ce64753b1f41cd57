// Keeping a thread's windows alive during long work on that thread.
//
// Long loops on the GUI thread (decoding a large cover, waiting between
// retries) hand control to the window system now and then. The GUI installs
// a pump for its own thread; on every other thread there is none and the
// calls below cost a thread-local load.
#pragma once

#include <cstdint>

struct MessagePump {
  // Serves the events that are already pending, then returns. Called very
  // often (once per Base64 group), so an implementation may skip calls that
  // come within a few milliseconds of the last one.
  void (*dispatchPending)() = nullptr;
  // Serves events until `milliseconds` have passed; returns no earlier.
  void (*waitServing)(int64_t milliseconds) = nullptr;
};

// Installs (or with nullptr removes) the pump of the calling thread.
void SetThreadMessagePump(const MessagePump* pump);
// The calling thread's pump, or nullptr.
const MessagePump* ThreadMessagePump();
// Serves the calling thread's pending events, if it has a pump.
void PumpPendingMessages();
