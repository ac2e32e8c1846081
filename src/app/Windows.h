#pragma once
#include "ui/windows/WindowRegistry.h"

#include <functional>

// Creates every window in the start order; the main window stays hidden. afterMainWindow runs
// as soon as the main window exists (it takes hand-offs from then on). False when the program
// cannot run (no sound server); the windows made so far are then to be destroyed.
bool CreateAppWindows(const std::function<void()> &afterMainWindow = {});
void DestroyAppWindows();
