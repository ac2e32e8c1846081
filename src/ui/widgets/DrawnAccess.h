#pragma once
// How the drawn controls show themselves to screen readers (through AT-SPI on Linux): a picture
// button as a button (a toggle with its state), the web-search link as a link, the volume and
// position bars as sliders with their value, range and steps. Installed once; the controls call it.
void InstallDrawnAccess();
