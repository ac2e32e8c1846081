/*
 * Builds the tray icon and its context menu and routes each item. Show/Hide, Add and Controls
 * items and Exit are re-emitted as signals, the web items open service pages, and About and
 * Options show windows from the registry. It also tracks whether a tray exists: it checks once at
 * start, then rechecks whenever the X11 plugin reports a tray window change or a StatusNotifier
 * host appears or disappears on the session bus. recheckAvailability emits availabilityChanged
 * only when the answer differs from the stored one.
 */
#include "ui/windows/Tray.h"

#include "service/Settings.h"
#include "service/WebGet.h"
#include "ui/windows/Balloons.h"
#include "ui/windows/TAboutBox.h"
#include "ui/windows/TForm6.h"
#include "ui/windows/WindowRegistry.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

// The caption is read as UTF-8 and the object name as Latin-1. The menu owns the returned action.
QAction *item(QMenu *menu, const char *name, const char *caption)
{
    QAction *action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// The submenu's own action is handed back through the pointer so the caller can keep it as a
// member (Help1, Add1, Controls1).
QMenu *submenu(QMenu *menu, const char *name, const char *caption, QAction **action)
{
    QMenu *sub = menu->addMenu(QString::fromUtf8(caption));
    *action = sub->menuAction();
    (*action)->setObjectName(QString::fromLatin1(name));
    return sub;
}

// Windows that have not been created are null and are skipped; activateWindow also gives the
// window focus.
void showWindow(QWidget *window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

TrayIcon::TrayIcon(QObject *parent) : QObject(parent)
{
    InitWindowPictures();
    // A QMenu can only have a widget as its parent, not this QObject, so the destructor deletes
    // it.
    PopupMenu1 = new QMenu;
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // The order of the top-level items is the order the tests reach by pressing Down in TrayItem,
    // so moving one changes what those keys pick.
    ShowHide1 = item(PopupMenu1, "ShowHide1", "Show/Hide");
    Homepage1 = item(PopupMenu1, "Homepage1", "Homepage");
    QMenu *help = submenu(PopupMenu1, "Help1", "Help", &Help1);
    TunewrenHelp1 = item(help, "TunewrenHelp1", "Tunewren Help");
    Bugreport1 = item(help, "Bugreport1", "Bugreport");
    About1 = item(help, "About1", "..About");
    QMenu *add = submenu(PopupMenu1, "Add1", "Add", &Add1);
    Playlist1 = item(add, "Playlist1", "Playlist");
    Song1 = item(add, "Song1", "Song");
    QMenu *controls = submenu(PopupMenu1, "Controls1", "Controls", &Controls1);
    PlayStop1 = item(controls, "PlayStop1", "Play/Stop");
    Next1 = item(controls, "Next1", "Next");
    Previous1 = item(controls, "Previous1", "Previous");
    Options1 = item(PopupMenu1, "Options1", "Options");
    ExitTW1 = item(PopupMenu1, "ExitTW1", "Exit TW");

    TRay = new QSystemTrayIcon(QIcon(QStringLiteral(":/windows/tunewren.svg")), this);
    TRay->setObjectName(QStringLiteral("TRay"));
    TRay->setToolTip(QStringLiteral("Tunewren"));
    TRay->setContextMenu(PopupMenu1);
    Balloons::instance().setTrayIcon(TRay);

    connect(ShowHide1, &QAction::triggered, this, &TrayIcon::showHideRequested);
    // Only a double click toggles the window; other activations do nothing here.
    connect(TRay, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            emit showHideRequested();
    });
    connect(Homepage1, &QAction::triggered, this, [] { tw::OpenWebPage(tw::ServiceRoot()); });
    connect(TunewrenHelp1, &QAction::triggered, this, [] { tw::OpenWebPage(tw::WebPageUrl(QStringLiteral("help"))); });
    connect(Bugreport1, &QAction::triggered, this,
            [] { tw::OpenWebPage(tw::WebPageUrl(QStringLiteral("reportbug"))); });
    // The registry is read when the item fires, so windows created after the tray are still found.
    connect(About1, &QAction::triggered, this, [] { showWindow(AppWindows().AboutBox); });
    connect(Options1, &QAction::triggered, this, [] { showWindow(AppWindows().Form6); });
    connect(Playlist1, &QAction::triggered, this, &TrayIcon::newPlaylistRequested);
    connect(Song1, &QAction::triggered, this, &TrayIcon::addSongRequested);
    connect(PlayStop1, &QAction::triggered, this, &TrayIcon::playStopRequested);
    connect(Next1, &QAction::triggered, this, &TrayIcon::nextRequested);
    connect(Previous1, &QAction::triggered, this, &TrayIcon::previousRequested);
    connect(ExitTW1, &QAction::triggered, this, &TrayIcon::exitRequested);

    m_available = QSystemTrayIcon::isSystemTrayAvailable();
    // An XEmbed tray that comes or goes is seen by the X11 platform plugin, which says so on its
    // native interface (Qt's own tray icon listens to the same signal); the platform plugin's class
    // is not public, hence the connection by name. Its only base is QObject.
    if (QGuiApplication::platformName() == u"xcb") {
        // recheckAvailability is declared as a slot so that this string-based connection can find
        // it; a null native interface leaves only the D-Bus watch.
        if (auto *native = reinterpret_cast<QObject *>(QGuiApplication::platformNativeInterface()))
            QObject::connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(recheckAvailability()));
    }
    // A StatusNotifier host registers this name on the session bus.
    auto *hosts = new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QDBusConnection::sessionBus(),
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
    // Any change of owner, whether a host arriving or leaving, leads to a recheck.
    connect(hosts, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayIcon::recheckAvailability);
}

void TrayIcon::recheckAvailability()
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    // Repeated notices of an unchanged state are silent; for example, when the tray host stops,
    // available turns false against a stored true, and false is emitted once.
    if (available == m_available)
        return;
    m_available = available;
    emit availabilityChanged(available);
}

// The menu's actions and submenus are its children and go with it.
TrayIcon::~TrayIcon() { delete PopupMenu1; }
