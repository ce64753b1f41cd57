// How one window opens another without including it: each window defines
// its own opener in its own file.
#pragma once

// The reading window on CurrentEntry.
void OpenReadingWindow();
// The download window on CurrentEntry.
void OpenDownloadWindow();
// The about and settings window.
void OpenAboutWindow();
