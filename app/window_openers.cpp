// Openers of the windows that are not built yet. Each goes away when its
// window defines it.
#include "app/window_openers.h"

void OpenReadingWindow() {}
void OpenAboutWindow() {}
