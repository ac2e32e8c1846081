/*
 * Every balloon goes through one shared object. It first emits popped, then shows the balloon at
 * the tray icon when one is set, visible and a system tray exists. Otherwise it sends a
 * freedesktop Notify call on the session bus. InitWindowPictures registers the windows resource
 * once, however often it is called.
 */
#include "ui/windows/Balloons.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSystemTrayIcon>
#include <QVariantMap>

Balloons &Balloons::instance()
{
    // A function-local static, built on the first call and shared by every later one.
    static Balloons balloons;
    return balloons;
}

void Balloons::PopUpTray(const QString &title, const QString &text)
{
    emit popped(title, text);
    if (m_tray && m_tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray->showMessage(title, text, QSystemTrayIcon::Information);
        return;
    }
    // Notification servers read the body as markup: a text from the network stays text. CR LF
    // pairs become line breaks.
    QString body = text;
    // The '&' must be replaced first: done after '<', the "&lt;" it produced would turn into
    // "&amp;lt;".
    body.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"))
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QDBusMessage notify = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("Notify"));
    // Notify takes, in order: application name, id to replace (0 asks for a new notification),
    // icon, summary, body, actions (none), hints (none) and timeout (-1 leaves it to the server).
    notify << QStringLiteral("Tunewren") << uint(0) << QStringLiteral("dialog-information") << title << body
           << QStringList() << QVariantMap() << int(-1);
    // NoBlock sends the call without waiting for the server's reply.
    QDBusConnection::sessionBus().call(notify, QDBus::NoBlock);
}

void InitWindowPictures()
{
    // The lambda runs only on the first call, so the resource is registered once.
    static const bool done = [] {
        Q_INIT_RESOURCE(windows);
        return true;
    }();
    Q_UNUSED(done);
}
