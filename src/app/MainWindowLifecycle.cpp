#include "app/MainWindowLifecycle.h"

#include "app/Windows.h"
#include "playback/PlayerNotices.h"
#include "playback/audio/AudioEngine.h"
#include "playback/NowPlaying.h"
#include "playback/PlayerEngine.h"
#include "service/Settings.h"
#include "ui/main/Player.h"
#include "ui/main/TForm1.h"
#include "ui/widgets/DrawnControls.h"
#include "ui/widgets/TrackLists.h"
#include "ui/windows/TForm2.h"
#include "ui/windows/TForm4.h"
#include "ui/widgets/PlainBox.h"
#include "ui/windows/Balloons.h"
#include "ui/windows/Tray.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

using tw::audio::AudioEngine;

MainWindowLifecycle::CloseAction MainWindowLifecycle::CloseActionFor(bool trayAvailable)
{
    return trayAvailable ? CloseAction::HideToTray : CloseAction::Minimize;
}

MainWindowLifecycle::MainWindowLifecycle(TForm1 &form) : QObject(&form), m_form(form) {}

MainWindowLifecycle *MainWindowLifecycle::Start(TForm1 &form)
{
    std::srand(unsigned(std::time(nullptr)));
    // Qt paints every widget double-buffered; the rest of the window's set-up (header widths,
    // pictures, transparent labels) is done by its layout.
    tw::SendMsnStatus(true);
    form.SearchReply.clear();

    AudioEngine &engine = AudioEngine::shared();
    if (!engine.init(tw::audio::DefaultDevice, tw::audio::OutputRate, 0)) {
        std::fprintf(stderr, "tunewren: cannot start: %s\n", qPrintable(tw::NoSoundServerText(engine.errorCode())));
        return nullptr;
    }
    engine.setConfig(tw::audio::ConfigNetPlaylist, 1);
    engine.setConfig(tw::audio::ConfigNetPrebuf, 0);
    engine.setConfigPtr(tw::audio::ConfigNetProxy, nullptr);
    engine.setDevice(engine.device());
    // The sound server went away and cannot be reached again: said once, like at a start.
    engine.setSoundServerLostHandler([] {
        const QString text = QStringLiteral("No sound: ") + tw::NoSoundServerText(tw::audio::ErrorDriver);
        QMetaObject::invokeMethod(qApp, [text] { PopUpTray(QStringLiteral("Tunewren"), text); }, Qt::QueuedConnection);
    });

    form.hide();

    auto *life = new MainWindowLifecycle(form);
    form.installEventFilter(life);
    qApp->installEventFilter(life);  // the shortcuts work from every control of the window
    connect(form.trayMenu, &TrayIcon::showHideRequested, life, &MainWindowLifecycle::ShowHide);
    connect(form.trayMenu, &TrayIcon::exitRequested, life, &MainWindowLifecycle::Exit);
    const auto startAdding = [] {
        if (TForm2 *adder = AppWindows().Form2)
            adder->StartAdding();
    };
    connect(form.trayMenu, &TrayIcon::addSongRequested, life, startAdding);
    connect(form.Btn_Add, &ImageBox::clicked, life, startAdding);
    connect(form.Timer2, &QTimer::timeout, life, &MainWindowLifecycle::Timer2Timer);
    form.Timer2->start();
    life->FormResize();
    return life;
}

void MainWindowLifecycle::ShowHide()
{
    if (CloseActionFor(QSystemTrayIcon::isSystemTrayAvailable()) == CloseAction::Minimize) {
        if (m_form.isMinimized() || !m_form.isVisible()) {
            m_form.showNormal();
            m_form.raise();
            m_form.activateWindow();
        } else {
            m_form.showMinimized();
        }
        return;
    }
    m_form.setVisible(!m_form.isVisible());
}

void MainWindowLifecycle::Exit()
{
    if (m_exiting)
        return;
    m_exiting = true;
    // The player worker is ended, not waited for; freeing the engine then ends its calls.
    m_form.StopPlayer();
    AudioEngine::shared().free();
    tw::SendMsnStatus(true);
    QString error;
    if (!m_form.SaveRecentSearches(&error)) {
        ShowPlainBox(&m_form, QMessageBox::Critical, m_form.windowTitle(), error);
    }
    // Ends every event loop, the modal ones included, without asking the windows: quit() would
    // ask each open window to close, and the main window refuses (it hides), which drops the quit.
    // Downloads and the intake still running stop when the windows go, after the loop.
    QCoreApplication::exit(0);
}

void MainWindowLifecycle::Timer2Timer() { m_form.player->FollowDeviceVolume(); }

void MainWindowLifecycle::FormResize()
{
    const QSize outer = m_form.frameGeometry().size();
    const int w = outer.width();
    const int h = outer.height();
    m_form.Playlist->setFixedHeight(qMax(0, h - 30));
    m_form.postime->setFixedWidth(qMax(0, w - 330));
    m_form.repet->move(w - 58, m_form.repet->y());
    m_form.shuffle->move(w - 98, m_form.shuffle->y());
}

bool MainWindowLifecycle::inMainWindow(QObject *object) const
{
    // A dialog the window owns (the save dialog, a prompt) is a window of its own.
    for (auto *w = qobject_cast<QWidget *>(object); w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (w == &m_form)
            return true;
    return false;
}

bool MainWindowLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Close:
        if (watched == &m_form) {
            event->ignore();
            ShowHide();
            return true;
        }
        break;
    case QEvent::Resize:
        if (watched == &m_form)
            FormResize();
        break;
    case QEvent::KeyPress: {
        // Seen once, at the control that has the focus; the key goes on to it.
        auto *key = static_cast<QKeyEvent *>(event);
        if (!(key->modifiers() & Qt::ControlModifier) || !watched->isWidgetType()
            || watched != QApplication::focusWidget() || !inMainWindow(watched))
            break;
        if (key->key() == Qt::Key_A) {
            if (TForm2 *adder = AppWindows().Form2)
                QTimer::singleShot(0, adder, &TForm2::StartAdding);
        } else if (key->key() == Qt::Key_D) {
            if (TForm4 *downloads = AppWindows().Form4) {
                downloads->show();
                downloads->raise();
            }
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
