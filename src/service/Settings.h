#pragma once
#include <QString>

namespace tw {

// Version text compared by the update check and shown in the About window.
inline constexpr const char *ClientVersion = "1.0.7";

// Settings: compiled-in defaults, each overridable by the environment variable of the same name.
QString ServiceRoot();       // TUNEWREN_SERVICE_ROOT, scheme and host, no trailing "/"
QString CoverSearchRoot();   // TUNEWREN_COVER_SEARCH_ROOT, scheme and host, no trailing "/"
QString WebSearchRoot();     // TUNEWREN_WEB_SEARCH_ROOT, scheme and host

QString ScriptUrl(const QString &script);   // ServiceRoot + "/TWfiles/" + script
QString PictureUrl(const QString &name);    // ServiceRoot + "/images/" + name
QString WebPageUrl(const QString &page);    // ServiceRoot + "?page=" + page

// The client's own folders, with a trailing "/", whatever folder it was started from:
// "recentSearchs.txt" in $XDG_DATA_HOME/tunewren/ and the album-art cache in
// $XDG_CACHE_HOME/tunewren/Images/. SetAppFolder puts both into one folder instead (the file in
// it, the cache in its "Images/"), as a run that must not touch the member's folders wants.
QString AppFolder();
void SetAppFolder(const QString &folderWithSlash);
QString ImagesFolder();

// The client's own temporary folder, with a trailing "/": made on first use, readable by this
// user only (so nobody can plant a link in it), removed when the program ends. Empty when it
// cannot be made.
QString PrivateTempFolder();

} // namespace tw
