#pragma once
#include <functional>

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;
class TForm7;
class TAboutBox;

// The program's windows, each created once at start in this order and living until the end.
struct Windows {
    TForm1 *Form1 = nullptr;
    TForm5 *Form5 = nullptr;
    TAboutBox *AboutBox = nullptr;
    TForm6 *Form6 = nullptr;
    TForm7 *Form7 = nullptr;
    TForm3 *Form3 = nullptr;
    TForm2 *Form2 = nullptr;
    TForm4 *Form4 = nullptr;
};

Windows &AppWindows();

// Creates every window in the start order; the main window stays hidden. afterMainWindow runs
// as soon as the main window exists (it takes hand-offs from then on). False when the program
// cannot run (no sound server); the windows made so far are then to be destroyed.
bool CreateAppWindows(const std::function<void()> &afterMainWindow = {});
void DestroyAppWindows();
