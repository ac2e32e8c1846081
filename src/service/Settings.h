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

// The folder of "recentSearchs.txt" and "Images": the working directory when the main window
// is created, with a trailing "/". Set once.
QString AppFolder();
void SetAppFolder(const QString &folderWithSlash);
QString ImagesFolder();  // AppFolder + "Images/"

// The client's own temporary folder, with a trailing "/": made on first use, readable by this
// user only (so nobody can plant a link in it), removed when the program ends. Empty when it
// cannot be made.
QString PrivateTempFolder();

} // namespace tw
