#pragma once
// The program's entry: reads the command line, hands its places to a running Gridfold or creates
// the application and the main window, runs the message loop and answers the exit code, which is
// always 0.
#include <functional>

class TMain;

int RunGridfold(int argc, char** argv);
// The same with the Qt application already made; prepare sees the window before it is shown,
// afterLoop runs once the loop has ended, before the window is destroyed. Answers the exit code.
int RunMainWindow(const std::function<void(TMain*)>& prepare = {},
                  const std::function<void()>& afterLoop = {});
