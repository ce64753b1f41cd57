// How one window opens another without including it: each window defines
// its own opener in its own file.
#pragma once

class QWidget;

// The reading window on CurrentEntry.
void OpenReadingWindow();
// The download window on CurrentEntry, and the about and settings window.
// Both stay above the window they were opened from (`opener`; null: the
// active window).
void OpenDownloadWindow(QWidget* opener = nullptr);
void OpenAboutWindow(QWidget* opener = nullptr);
