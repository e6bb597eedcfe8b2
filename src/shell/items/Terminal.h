#pragma once
// A terminal in a folder: the program $TERMINAL names (a program name or path, run without a
// shell, nothing added to its command line), else x-terminal-emulator; the folder is its working
// directory. It runs detached: it outlives Gridfold and leaves no child behind.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

// The program that would run, as found on $PATH now; empty when none.
QByteArray FindTerminalProgram();
// Starts it on a worker (entering a folder on a slow mount never holds the GUI thread). done
// runs on the GUI thread with an empty text once the terminal runs, or the reason it does not;
// dropped when guard is gone by then.
void StartTerminalIn(const QByteArray& folder, QObject* guard,
                     std::function<void(const QString&)> done);
