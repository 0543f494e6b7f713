#pragma once

#include <QString>

class QTemporaryDir;

// One QApplication for the whole test program (widgets run offscreen), made on first use.
void ensureTestApp();

// Points the user's settings store at a fresh temporary folder for the rest of the program, so no test
// reads or writes the real ~/.config. Returns that folder.
QString isolateUserSettings();
