#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

// Every balloon of the program goes through PopUpTray: at the tray icon when the desktop has a
// tray, otherwise as a desktop notification on the session bus, so that none is silently lost.
class Balloons : public QObject
{
    Q_OBJECT
public:
    static Balloons &instance();

    void setTrayIcon(QSystemTrayIcon *icon) { m_tray = icon; }

    // Window thread only; workers post to it.
    void PopUpTray(const QString &title, const QString &text);

signals:
    void popped(const QString &title, const QString &text);

private:
    QPointer<QSystemTrayIcon> m_tray;
};

// Shorthand used across the program.
inline void PopUpTray(const QString &title, const QString &text) { Balloons::instance().PopUpTray(title, text); }

// Registers the pictures of the small windows (they live in a static library).
void InitWindowPictures();
