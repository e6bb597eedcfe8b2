#pragma once
// The program's entry: creates the application and the main window, runs the message loop and
// answers the exit code, which is always 0.
int RunGridfold(int argc, char** argv);
// The same with the Qt application already made; answers the exit code.
int RunMainWindow();
