#pragma once

class TForm1;

// Builds the whole control tree of the main window into its members: the bars, the left column,
// the right area with the header and both track lists, the suggestion box, the picture holders,
// the image list, the popup menus, the tray icon and the timers, in the initial stacking.
void BuildMainWindowLayout(TForm1 &form);
