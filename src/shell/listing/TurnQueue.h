#pragma once
// GUI-thread work that comes in bursts and is done one piece per turn of the event loop: results
// of several panes' workers that land together (six large folders read at once finish within
// moments of each other), so that between two pieces the window paints and takes input.
#include <functional>

// Runs job on the GUI thread on a later turn of the event loop, after the jobs posted before it,
// one job per turn. A job still waiting when the application goes is dropped unrun. GUI thread
// only.
void RunOnLaterTurn(std::function<void()> job);
