/*
 * Keeps one borrowed pump pointer per thread; the pump must stay alive while installed.
 */
#include "host/message_pump.h"

namespace {
thread_local const MessagePump* t_pump = nullptr;
}

void SetThreadMessagePump(const MessagePump* pump) { t_pump = pump; }

const MessagePump* ThreadMessagePump() { return t_pump; }

void PumpPendingMessages() {
  // An installed pump may leave this callback null.
  if (t_pump && t_pump->dispatchPending) t_pump->dispatchPending();
}
