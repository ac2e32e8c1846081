/*
 * Builds the non-modal About dialog with widgets at fixed pixel places. It then lets the wrapped
 * notices and the two upper labels grow to the height the desktop font needs. The panel, the OK
 * button and the window grow with them, but never shrink below the designed size. OK and the
 * window's close box both only hide the dialog, so the same object can be shown again.
 */
#include "ui/windows/TAboutBox.h"
#include "service/Settings.h"

#include "ui/windows/Balloons.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    InitWindowPictures();
    setObjectName(QStringLiteral("TAboutBox"));
    setWindowTitle(QStringLiteral("About"));
    // The designed size, as a floor: it is fixed again at the end with a height that can only
    // grow.
    setFixedSize(298, 173);
    setModal(false);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setGeometry(8, 8, 281, 121);

    ProgramIcon = new QLabel(panel);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 76, 68);
    ProgramIcon->setScaledContents(true);
    // With scaled contents, the pixmap is stretched to the label's 76 by 68 area.
    ProgramIcon->setPixmap(QIcon(QStringLiteral(":/windows/tunewren.svg")).pixmap(76, 68));

    ProductName = new QLabel(QStringLiteral("Tunewren"), panel);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->setGeometry(96, 14, 170, 18);
    QFont bold = ProductName->font();
    bold.setBold(true);
    ProductName->setFont(bold);

    Version = new QLabel(QString::fromLatin1(tw::ClientVersion), panel);
    Version->setObjectName(QStringLiteral("Version"));
    Version->setGeometry(96, 38, 170, 16);

    auto *notice1 = new QLabel(QStringLiteral("Music belongs to those who made it: share what you may."), panel);
    notice1->setObjectName(QStringLiteral("Copyright"));
    auto *notice2 = new QLabel(QStringLiteral("Use of the service is subject to its terms of use."), panel);
    notice2->setObjectName(QStringLiteral("Comments"));
    // The notices wrap rather than lose a word; the panel and the window grow to hold them.
    int y = 82;
    for (QLabel *notice : {notice1, notice2}) {
        notice->setWordWrap(true);
        // The notice's height when wrapped at 265 pixels wide, and never under 16. Each following
        // notice starts 2 pixels below the one before.
        const int height = qMax(16, notice->heightForWidth(265));
        notice->setGeometry(8, y, 265, height);
        y += height + 2;
    }
    // These labels keep their width and only grow in height when the font needs more.
    for (QLabel *label : {ProductName, Version})
        label->resize(label->width(), qMax(label->height(), label->sizeHint().height()));
    // The panel keeps its designed 121 unless the notices need more. For two notices of 32, y ends
    // at 82+34+34 = 150, so the panel becomes 153.
    panel->resize(panel->width(), qMax(121, y + 3));

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // bottom() is top + height - 1. The designed panel (top 8, height 121) ends at 128, so the
    // button top is 138.
    OKButton->setGeometry(111, panel->geometry().bottom() + 10, 75, qMax(25, OKButton->sizeHint().height()));
    // Width stays and the height only grows. With the designed button (138 to 162), 162 + 11 gives
    // the designed 173.
    setFixedSize(width(), qMax(height(), OKButton->geometry().bottom() + 11));
    OKButton->setDefault(true);
    // Hides rather than accepting, so the dialog object stays for the next showing.
    connect(OKButton, &QPushButton::clicked, this, &QWidget::hide);

    // Centred on the primary screen's free area. Without a screen the dialog stays where it is.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TAboutBox::closeEvent(QCloseEvent *event)
{
    // The close is refused and the dialog only hidden, like OK.
    event->ignore();
    hide();
}
