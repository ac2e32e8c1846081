#pragma once
#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The tray icon `TRay` and its popup menu. The items whose actions belong to other windows are
// signals; the main window connects them.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TrayIcon(QObject *parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop shows tray icons now. Follows a tray host (an XEmbed tray on X11, a
    // StatusNotifier host on the session bus) that comes or goes while the program runs.
    bool Available() const { return m_available; }

    QSystemTrayIcon *TRay;
    QMenu *PopupMenu1;
    QAction *ShowHide1, *Homepage1, *Help1, *TunewrenHelp1, *Bugreport1, *About1;
    QAction *Add1, *Playlist1, *Song1, *Controls1, *PlayStop1, *Next1, *Previous1, *Options1, *ExitTW1;

signals:
    void showHideRequested();  // "Show/Hide" and a double click on the icon
    void newPlaylistRequested();
    void addSongRequested();
    void playStopRequested();
    void nextRequested();
    void previousRequested();
    void exitRequested();
    void availabilityChanged(bool available);

private slots:
    void recheckAvailability();

private:
    bool m_available = false;
};
