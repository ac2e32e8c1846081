#pragma once
#include <QString>

class TForm1;
class TForm3;

// What a successful sign-in hands to the main window, in this order: the member's name, the
// member's playlist names, the artist of the week, the window itself and the tray icon. The
// sign-in window hides itself afterwards.
void EnterMainWindow(TForm1 &main, const QString &username);

// Lets a successful sign-in in `signIn` enter `main`.
void ConnectSignIn(TForm3 &signIn, TForm1 &main);
