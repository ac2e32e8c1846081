#include "app/Windows.h"

#include "app/MainWindowLifecycle.h"
#include "app/SignInSuccess.h"
#include "app/TForm3.h"
#include "catalogue/TForm5.h"
#include "ui/windows/TForm2.h"
#include "downloads/TForm4.h"
#include "ui/windows/TAboutBox.h"
#include "ui/TForm1.h"
#include "ui/windows/TForm6.h"
#include "ui/windows/TForm7.h"

Windows &AppWindows()
{
    static Windows windows;
    return windows;
}

bool CreateAppWindows(const std::function<void()> &afterMainWindow)
{
    Windows &w = AppWindows();
    w.Form1 = new TForm1;
    if (!MainWindowLifecycle::Start(*w.Form1))
        return false;
    if (afterMainWindow)
        afterMainWindow();
    w.Form5 = new TForm5;
    w.AboutBox = new TAboutBox;
    w.Form6 = new TForm6;
    w.Form7 = new TForm7;
    w.Form3 = new TForm3;
    ConnectSignIn(*w.Form3, *w.Form1);
    w.Form2 = new TForm2;
    w.Form4 = new TForm4;
    return true;
}

void DestroyAppWindows()
{
    Windows &w = AppWindows();
    delete w.Form4;
    delete w.Form2;
    delete w.Form3;
    delete w.Form7;
    delete w.Form6;
    delete w.AboutBox;
    delete w.Form5;
    delete w.Form1;
    w = Windows{};
}
