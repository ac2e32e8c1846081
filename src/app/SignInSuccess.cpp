/*
 * Carries a successful sign-in into the main window. The direct connection makes EnterMainWindow
 * run inside TForm3's emit, so it finishes before Button1Click hides and destroys the sign-in
 * window.
 */
#include "app/SignInSuccess.h"

#include "app/TForm3.h"
#include "catalogue/Playlists.h"
#include "ui/main/TForm1.h"

#include <QSystemTrayIcon>

void EnterMainWindow(TForm1 &main, const QString &username)
{
    main.setUsername(username);
    main.GetMyPlayList(tw::MyPlaylistNames);
    main.GetArtistOfTheMonth();
    main.show();
    main.raise();
    main.activateWindow();
    main.TRay->show();
}

void ConnectSignIn(TForm3 &signIn, TForm1 &main)
{
    // Direct: every step is done before the sign-in window hides.
    QObject::connect(&signIn, &TForm3::signedIn, &main,
                     [&main](const QString &username) { EnterMainWindow(main, username); }, Qt::DirectConnection);
}
