/*
 * Resolves the client's settings and folders. Each service root comes from its environment
 * variable when that is set, or else from the compiled-in default, with trailing slashes cut.
 * AppFolder and ImagesFolder share one folder that SetAppFolder sets; a mutex guards it so any
 * thread may read it. Until it is set, they fall back to the standard data and cache locations.
 */
#include "service/Settings.h"
#include "BuildSettings.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tw {
namespace {

QString setting(const char *name, const char *fallback, bool stripSlash)
{
    QString value = qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QString::fromUtf8(fallback);
    while (stripSlash && value.endsWith(u'/'))
        value.chop(1);
    return value;
}

QMutex appFolderLock;
QString appFolder;

} // namespace

QString ServiceRoot() { return setting("TUNEWREN_SERVICE_ROOT", TW_DEFAULT_SERVICE_ROOT, true); }
QString CoverSearchRoot() { return setting("TUNEWREN_COVER_SEARCH_ROOT", TW_DEFAULT_COVER_SEARCH_ROOT, true); }
QString WebSearchRoot() { return setting("TUNEWREN_WEB_SEARCH_ROOT", TW_DEFAULT_WEB_SEARCH_ROOT, true); }

QString ScriptUrl(const QString &script) { return ServiceRoot() + QStringLiteral("/TWfiles/") + script; }
QString PictureUrl(const QString &name) { return ServiceRoot() + QStringLiteral("/images/") + name; }
QString WebPageUrl(const QString &page) { return ServiceRoot() + QStringLiteral("?page=") + page; }

QString AppFolder()
{
    QMutexLocker lock(&appFolderLock);
    if (!appFolder.isEmpty())
        return appFolder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tunewren/");
}

void SetAppFolder(const QString &folderWithSlash)
{
    QMutexLocker lock(&appFolderLock);
    // Adds the slash only when it is missing, so "/tmp/run" is stored as "/tmp/run/".
    appFolder = folderWithSlash.endsWith(u'/') ? folderWithSlash : folderWithSlash + u'/';
}

QString ImagesFolder()
{
    {
        QMutexLocker lock(&appFolderLock);
        if (!appFolder.isEmpty())
            return appFolder + QStringLiteral("Images/");
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/tunewren/Images/");
}

QString PrivateTempFolder()
{
    // Made once, on the first call; the folder and its contents are removed when this static is
    // destroyed at exit.
    static const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tunewren-XXXXXX"));  // mode 0700
    return folder.isValid() ? folder.path() + u'/' : QString();
}

} // namespace tw
