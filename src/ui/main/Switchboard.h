#pragma once

class TForm1;

// Makes the main window's controllers, each with the controls of its areas and the services it
// needs, and connects them to each other and to the windows around: the one place where they meet.
void ConnectMainWindow(TForm1 &form);
