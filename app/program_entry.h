// The program's entry: the start routine that opens the main window and the
// run that wraps it. Only main() and the tests include this; the windows
// include app/program.h for the program-wide values instead.
#pragma once

// Called once the run time (the QApplication) is up: makes the program-wide
// values, starts the program, runs the message loop and releases
// everything at the end. Returns the exit code (0 after a normal end).
int RunProgram();
// Reads config.ini, applies the theme and opens the main window.
int StartProgram();
// Qt's own Chinese texts for its standard buttons (确定, 取消, 是, 否), so
// that a message that names a button names one the box shows. Read from
// Qt's translations folder, else from "translations" beside the program;
// loaded once per application. False when neither holds it (the buttons then
// stay in English).
bool LoadQtTranslation();
