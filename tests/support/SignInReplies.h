#pragma once
// What a sign-in asks of the service, served by a loopback fixture: the update check, the member
// "demo" (any password), one playlist and an artist of the week with its picture.
#include "HttpFixture.h"
#include "PlayerMedia.h"

namespace tw::test {

inline void ServeSignIn(HttpFixture &service)
{
    service.route("/TWfiles/update.php", ScriptedReply::text("1.0.7"));
    service.route("/TWfiles/login.php", ScriptedReply::text("Login ok\r\ndemo\r\n"));
    service.route("/TWfiles/myPlaylist.php", ScriptedReply::text("Morning Mix\r\n"));
    service.route("/TWfiles/ArtistofTheWeek.php",
                  ScriptedReply::text("Mira\r\nBlue Hours\r\n" + service.url("/art.jpg") + "\r\n"));
    service.route("/art.jpg", ScriptedReply::text(JpegBytes(40, 40, Qt::darkGreen)));
}

} // namespace tw::test
