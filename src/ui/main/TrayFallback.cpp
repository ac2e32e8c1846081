/*
 * Offers the tray's menu from inside the window when no tray is available. follow runs at
 * construction and on each availabilityChanged. It sets m_offered, shows or hides the menu button,
 * and moves the summary label past the button or back to the x it had at construction. The button
 * click and the top bar's right-click both pop up the same PopupMenu1, and only while m_offered is
 * set.
 */
#include "ui/main/TrayFallback.h"

#include "ui/widgets/DrawnControls.h"
#include "ui/windows/Tray.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>

namespace {

// The summary keeps its distance from the last picture button.
constexpr int SummaryGap = 14;

} // namespace

TrayFallback::TrayFallback(TrayIcon &tray, QWidget *topBar, ImageBox *menuButton, QLabel *summary, QObject *parent)
    : QObject(parent), m_tray(tray), m_topBar(topBar), m_button(menuButton), m_summary(summary), m_summaryX(summary->x())
{
    m_button->setToolTip(QStringLiteral("Menu"));
    connect(m_button, &ImageBox::clicked, this, &TrayFallback::popUpBelowButton);
    connect(&m_tray, &TrayIcon::availabilityChanged, this, &TrayFallback::follow);
    m_topBar->installEventFilter(this);
    // Applies the current availability now, so the window starts in the right state without
    // waiting for a signal.
    follow(m_tray.Available());
}

void TrayFallback::follow(bool trayAvailable)
{
    m_offered = !trayAvailable;
    m_button->setVisible(m_offered);
    // For example, a button whose right edge is 99 puts the summary at 99 + 1 + 14 = 114.
    m_summary->move(m_offered ? m_button->geometry().right() + 1 + SummaryGap : m_summaryX, m_summary->y());
}

void TrayFallback::popUpBelowButton()
{
    if (m_offered)
        m_tray.PopupMenu1->popup(m_button->mapToGlobal(QPoint(0, m_button->height())));
}

bool TrayFallback::eventFilter(QObject *watched, QEvent *event)
{
    // The search box keeps its own editing menu; the rest of the bar passes the right-click up.
    if (watched == m_topBar && event->type() == QEvent::ContextMenu && m_offered) {
        m_tray.PopupMenu1->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        // Returning true consumes the event, so no other context menu opens for it.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
