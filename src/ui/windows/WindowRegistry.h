#pragma once

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;
class TForm7;
class TAboutBox;

// The program's windows, each created once at start (src/app/Windows.cpp gives the order) and
// living until the end. A window not made yet, or in a test not made at all, is null.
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
