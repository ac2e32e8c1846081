/*
 * Builds the Options window: one "General" tab with three notification check boxes. PlayerOptions
 * packs their states as they are at the moment of the call, and the static Current reads them from
 * the window registered as Form6, falling back to a default-constructed tw::PlayerOptions before
 * that window exists. Closing only hides the window, so the switches keep their states for later
 * reads.
 */
#include "ui/windows/TForm6.h"

#include "ui/windows/WindowRegistry.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QTabWidget>
#include <QVBoxLayout>

TForm6::TForm6(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TForm6"));
    setWindowTitle(QStringLiteral("Tunewren Options"));
    // This is the minimum; once the layouts are in place, the end of the constructor grows it to
    // the size hint.
    setFixedSize(439, 144);

    auto *pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControl1"));
    // This page is created without a parent; addTab reparents it into the tab widget.
    auto *general = new QWidget;
    general->setObjectName(QStringLiteral("General"));
    pages->addTab(general, QStringLiteral("General"));

    auto *group = new QGroupBox(QStringLiteral("Notifications"), general);
    group->setObjectName(QStringLiteral("Notifications"));
    chkMsn = new QCheckBox(QStringLiteral("Show what I am listening to in msn"), group);
    chkMsn->setObjectName(QStringLiteral("chkMsn"));
    // The start values are msn on, mIrc off and unplayable-song notices on.
    chkMsn->setChecked(true);
    chkMirc = new QCheckBox(QStringLiteral("Show what I am listening to in mIrc"), group);
    chkMirc->setObjectName(QStringLiteral("chkMirc"));
    chkMirc->setChecked(false);
    chkNoSOng = new QCheckBox(QStringLiteral("Notify me when a song is not playable"), group);
    chkNoSOng->setObjectName(QStringLiteral("chkNoSOng"));
    chkNoSOng->setChecked(true);

    auto *boxes = new QVBoxLayout(group);
    boxes->setContentsMargins(8, 4, 8, 4);
    boxes->setSpacing(2);
    boxes->addWidget(chkMsn);
    boxes->addWidget(chkMirc);
    boxes->addWidget(chkNoSOng);
    auto *pageLayout = new QVBoxLayout(general);
    pageLayout->setContentsMargins(6, 6, 6, 6);
    pageLayout->addWidget(group);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(pages);
    // Taller where the desktop's font needs it, so no check box is squeezed.
    setFixedSize(size().expandedTo(sizeHint()));
}

void TForm6::closeEvent(QCloseEvent *event)
{
    // Ignoring the close and hiding instead keeps the window and its check box states alive.
    event->ignore();
    hide();
}

tw::PlayerOptions TForm6::PlayerOptions() const
{
    // The braces fill tw::PlayerOptions in declaration order, so this order has to match the order
    // of its members.
    return {chkMsn->isChecked(), chkMirc->isChecked(), chkNoSOng->isChecked()};
}

tw::PlayerOptions TForm6::Current()
{
    // This is null until the registry's Form6 is set.
    const TForm6 *options = AppWindows().Form6;
    return options ? options->PlayerOptions() : tw::PlayerOptions{};
}
