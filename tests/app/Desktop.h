#pragma once
// Driving the real tunewren under a virtual X server as a person does: windows found and moved
// to by xdotool, pointer and keyboard, screenshots.
#include <QColor>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QProcess>
#include <QScreen>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include "ui/main/TForm1.h"
#include "ui/widgets/TrackLists.h"

namespace tw::test {

// The platform the desktop session runs (scripts/desktop-session): xcb, or wayland under weston.
inline QString desktopPlatform() { return qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("xcb")); }

inline QString clientBinary() { return qEnvironmentVariable("TW_BINARY_DIR") + QStringLiteral("/tunewren"); }

// For initTestCase: skips the test without an X server, fails it without xdotool or the client.
inline void RequireDesktop()
{
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("needs an X server (run under xvfb-run)");
    QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "xdotool is missing (scripts/install-deps)");
    QVERIFY2(QFile::exists(clientBinary()), qPrintable(clientBinary()));
}

// Runs xdotool and returns what it printed; empty on failure or after 10 s.
inline QString xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

struct XWindow {
    QString id;
    QSize size;
};

// The visible top-level windows whose title matches the pattern.
inline QList<XWindow> windowsNamed(const QString &pattern)
{
    QList<XWindow> windows;
    const QString ids = xdotool({"search", "--onlyvisible", "--name", pattern});
    for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts)) {
        const QString shell = xdotool({"getwindowgeometry", "--shell", id});
        int width = 0, height = 0;
        for (const QString &line : shell.split(u'\n')) {
            if (line.startsWith("WIDTH="))
                width = line.mid(6).toInt();
            else if (line.startsWith("HEIGHT="))
                height = line.mid(7).toInt();
        }
        windows << XWindow{id, QSize(width, height)};
    }
    return windows;
}

// Waits (bounded) until exactly one visible window of that title pattern and size shows (any size
// when none is given), and returns it.
inline QString waitForOnlyWindow(const QSize &size, int timeoutMs, const QString &pattern = QStringLiteral("^Tunewren$"))
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QList<XWindow> windows = windowsNamed(pattern);
        if (windows.size() == 1 && (!size.isValid() || windows[0].size == size))
            return windows[0].id;
        QTest::qWait(200);
    }
    return {};
}

inline void clickAt(const QString &window, QPoint at, int button = 1)
{
    xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y())});
    QTest::qWait(100);
    xdotool({"click", QString::number(button)});
    QTest::qWait(150);
}

inline void type(const QString &text) { xdotool({"type", "--delay", "25", text}); }

inline QImage shot(const QString &window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
}

// Share of pixels of two pictures of one size that differ clearly.
inline double differingShare(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (qAbs(p.red() - q.red()) > 24 || qAbs(p.green() - q.green()) > 24 || qAbs(p.blue() - q.blue()) > 24)
                ++differing;
        }
    return double(differing) / double(a.width() * a.height());
}

inline const QSize SignInSize(364, 169);
inline const QSize MainSize(977, 625);

// Where things are in the main window, from a copy of it in this process (never mapped) showing
// the same search reply and playlist names.
struct ReferenceWindow {
    TForm1 form;

    explicit ReferenceWindow(const QStringList &searchReply, const QStringList &playlists = {})
    {
        form.setAttribute(Qt::WA_DontShowOnScreen);
        form.resize(MainSize);
        for (const QString &name : playlists)
            form.Playlist->addItem(new PlaylistRow(name, form.ImageList1[1]));
        form.ShowSearchReply(searchReply);
        form.show();
        QTest::qWait(50);
    }
    // A rectangle of a control, in the window's coordinates.
    QRect inWindow(QWidget *control, QRect r) const
    {
        return QRect(control->mapTo(&form, r.topLeft()), r.size());
    }
    QRect firstResult() const
    {
        return inWindow(form.listres->viewport(), form.listres->visualItemRect(form.listres->topLevelItem(0)));
    }
    QPoint searchBox() const { return inWindow(form.search, form.search->rect()).center(); }
};

// The real client talking to a service, with a private runtime folder and its own working, data
// and cache folders; ended when this goes.
class DesktopClient
{
public:
    explicit DesktopClient(const QString &serviceRoot)
    {
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // DISPLAY, PULSE_SERVER, the bus
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("TUNEWREN_SERVICE_ROOT", serviceRoot);
        env.insert("QT_QPA_PLATFORM", desktopPlatform());
        env.insert("XDG_DATA_HOME", appFolder.path() + "/data");
        env.insert("XDG_CACHE_HOME", appFolder.path() + "/cache");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(appFolder.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(clientBinary(), {});
        m_started = process.waitForStarted(10000);
    }
    ~DesktopClient()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
    bool started() const { return m_started; }

    // Signs in through the sign-in window, its boxes at their places; returns the main window
    // once it alone shows, or empty.
    QString signIn(const QString &user, const QString &password, int timeoutMs = 30000)
    {
        const QString window = waitForOnlyWindow(SignInSize, timeoutMs);
        if (window.isEmpty())
            return {};
        xdotool({"windowfocus", "--sync", window});
        clickAt(window, QPoint(160 + 194 / 2, 36 + 21 / 2));
        type(user);
        clickAt(window, QPoint(160 + 194 / 2, 75 + 21 / 2));
        type(password);
        xdotool({"key", "Return"});
        return waitForOnlyWindow(MainSize, timeoutMs);
    }

    // A second start of the binary with this client's runtime folder: hands the argument over.
    bool handOff(const QString &argument)
    {
        QProcess second;
        second.setProcessEnvironment(process.processEnvironment());
        second.start(clientBinary(), {argument});
        return second.waitForFinished(10000) && second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    }

    QTemporaryDir runtime, appFolder;
    QProcess process;

private:
    bool m_started = false;
};

// The tray menu's items from the top, as the keyboard reaches them in an open menu.
enum class TrayItem { ShowHide = 1, Homepage, Help, Add, Controls, Options, ExitTW };

// Where the main window offers the tray menu without a tray: its menu button on the top bar.
inline const QRect MenuButtonRect(396, 15, 33, 21);

// Picks an item of the menu that just opened, with the keyboard.
inline void chooseTrayItem(TrayItem item)
{
    QTest::qWait(300);
    for (int i = 0; i < int(item); ++i)
        xdotool({"key", "Down"});
    xdotool({"key", "Return"});
}

// Opens the submenu of an item of the menu that just opened and picks its item number `sub`.
inline void chooseTraySubItem(TrayItem item, int sub)
{
    QTest::qWait(300);
    for (int i = 0; i < int(item); ++i)
        xdotool({"key", "Down"});
    xdotool({"key", "Right"});
    QTest::qWait(200);
    for (int i = 1; i < sub; ++i)
        xdotool({"key", "Down"});
    xdotool({"key", "Return"});
}

// An XEmbed tray host (trayer) on this test's X server, for as long as this lives or until
// stop(). The test process sees the same tray as the client.
class TrayHost
{
public:
    bool start()
    {
        m_process.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request",
                                                   "--height", "24", "--SetDockType", "true", "--expand", "true"});
        if (!m_process.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && !QSystemTrayIcon::isSystemTrayAvailable())
            QTest::qWait(100);
        return QSystemTrayIcon::isSystemTrayAvailable();
    }
    bool stop()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && QSystemTrayIcon::isSystemTrayAvailable())
            QTest::qWait(100);
        return !QSystemTrayIcon::isSystemTrayAvailable();
    }
    ~TrayHost()
    {
        if (m_process.state() != QProcess::NotRunning)
            stop();
    }
    // The host's own window, where the icons sit.
    QString window() const
    {
        return xdotool({"search", "--onlyvisible", "--pid", QString::number(m_process.processId())}).section(u'\n', 0, 0);
    }

private:
    QProcess m_process;
};

} // namespace tw::test
