#pragma once
#include <QObject>

class ImageBox;
class QLabel;
class QWidget;
class TrayIcon;

// Where the desktop shows no tray (GNOME's default, many tiling window managers, Wayland without a
// StatusNotifier host), the main window offers the tray menu itself, the same menu object: from a
// menu button at the end of the top bar's picture buttons and on a right-click of the top bar.
// Follows a tray host that comes or goes while the program runs; with a tray, the tray icon alone
// offers the menu, as before.
class TrayFallback : public QObject
{
    Q_OBJECT
public:
    TrayFallback(TrayIcon &tray, QWidget *topBar, ImageBox *menuButton, QLabel *summary, QObject *parent);

    bool Offered() const { return m_offered; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(bool trayAvailable);
    void popUpBelowButton();

    TrayIcon &m_tray;
    QWidget *m_topBar;
    ImageBox *m_button;
    QLabel *m_summary;
    int m_summaryX;
    bool m_offered = false;
};
