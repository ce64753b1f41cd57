// The GUI thread's message pump for long work done on that thread.
#pragma once

// Installs the pump for the calling thread, which must be the GUI thread.
void InstallGuiMessagePump();
