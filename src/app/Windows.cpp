/*
 * Builds the application's windows into the shared registry from AppWindows and tears them down
 * again. The main window and its lifecycle come first, and creation stops if the lifecycle cannot
 * start. The other windows follow, with sign-in, media controls and downloads wired between them.
 * Destruction deletes the windows in the reverse order and resets the registry.
 */
#include "app/Windows.h"

#include "app/MainWindowLifecycle.h"
#include "app/MediaControls.h"
#include "app/SignInSuccess.h"
#include "app/TForm3.h"
#include "ui/main/TForm1.h"
#include "ui/windows/TAboutBox.h"
#include "ui/windows/TForm2.h"
#include "ui/windows/TForm4.h"
#include "ui/windows/TForm5.h"
#include "ui/main/DownloadCommand.h"
#include "ui/windows/TForm6.h"
#include "ui/windows/TForm7.h"

bool CreateAppWindows(const std::function<void()> &afterMainWindow)
{
    Windows &w = AppWindows();
    w.Form1 = new TForm1;
    MainWindowLifecycle *life = MainWindowLifecycle::Start(*w.Form1);
    // At this point only Form1 exists, so the caller's DestroyAppWindows has just that window to
    // delete.
    if (!life)
        return false;
    if (afterMainWindow)
        afterMainWindow();
    w.Form5 = new TForm5;
    w.AboutBox = new TAboutBox;
    w.Form6 = new TForm6;
    w.Form7 = new TForm7;
    w.Form3 = new TForm3;
    ConnectSignIn(*w.Form3, *w.Form1);
    ConnectMediaControls(*w.Form3, *w.Form1->player, w.Form1, [life] { life->Exit(); });
    w.Form2 = new TForm2([main = w.Form1] { return main->getUsername(); }, w.Form1);
    w.Form4 = new TForm4;
    ConnectDownloads(*w.Form1, *w.Form4);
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
