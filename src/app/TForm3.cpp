/*
 * Builds the sign-in window at a fixed geometry, asks about an update before showing itself, and
 * signs the member in. One event filter serves two kinds of watched widgets. For the two text
 * boxes, it swaps a placeholder word in and out on focus and submits on Enter. For the link
 * labels, which it recognises by their "address" property, it highlights them under the mouse and
 * opens their page on release. Button1Click posts the fields, emits signedIn once and hides.
 * m_signedIn blocks a second submit and decides whether closing the window ends the program.
 */
#include "app/TForm3.h"

#include "app/SignIn.h"
#include "service/Settings.h"
#include "service/WebGet.h"

#include "ui/windows/Balloons.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>

namespace {

const QString UserPlaceholder = QStringLiteral("Username");
const QString PasswordPlaceholder = QStringLiteral("Password");

// Masks a password with "*" whatever character the desktop's style would take. Over Fusion, as
// every other control: with no style under it, Qt would put the desktop's own there (Breeze on
// KDE), and the password box would be framed unlike the name box above it.
class StarMask : public QProxyStyle
{
public:
    StarMask() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Only the password character changes; every other hint goes to the Fusion style
        // underneath.
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

TForm3::TForm3(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    InitWindowPictures();
    setObjectName(QStringLiteral("TForm3"));
    setWindowTitle(QStringLiteral("Tunewren"));
    // The starting size: layOutLinks keeps this width but may raise the height.
    setFixedSize(364, 169);
    setAutoFillBackground(true);
    QPalette cream = palette();
    cream.setColor(QPalette::Window, QColor(0xFF, 0xFB, 0xF0));
    cream.setColor(QPalette::WindowText, Qt::black);
    setPalette(cream);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 146, 137);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(QIcon(QStringLiteral(":/windows/tunewren.svg")).pixmap(112, 112));

    // The boxes start with their placeholder as real text, not a Qt placeholder; the event filter
    // removes it on focus and puts it back when a box is left empty.
    User = new QLineEdit(UserPlaceholder, this);
    User->setObjectName(QStringLiteral("User"));
    User->setGeometry(160, 36, 194, 21);
    PAss = new QLineEdit(PasswordPlaceholder, this);
    PAss->setObjectName(QStringLiteral("PAss"));
    PAss->setGeometry(160, 75, 194, 21);
    // Parented to PAss so the style is deleted with the box, since QWidget::setStyle does not take
    // ownership of it.
    auto *mask = new StarMask;
    mask->setParent(PAss);
    PAss->setStyle(mask);
    // Named for screen readers: the words shown in the boxes go when they take the focus.
    User->setAccessibleName(QStringLiteral("User name"));
    PAss->setAccessibleName(QStringLiteral("Password"));
    for (QLineEdit *box : {User, PAss})
        box->installEventFilter(this);

    Button1 = new QPushButton(QStringLiteral("Login"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(265, 106, 89, 28);
    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);

    Label1 = link("Label1", QStringLiteral("Create new account"), tw::ServiceRoot());
    Label4 = new QLabel(QStringLiteral("-"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label3 = link("Label3", QStringLiteral("Disclaimer"), tw::WebPageUrl(QStringLiteral("disclaimer")));
    Label5 = new QLabel(QStringLiteral("-"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label2 = link("Label2", QStringLiteral("Forgot Password?"), tw::WebPageUrl(QStringLiteral("recovery")));
    layOutLinks();

    // Centres the window on the primary screen's work area; with no screen, Qt's own placement
    // stays.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Runs before show(): the fetch blocks and a modal question may appear. After a Yes, show()
    // still runs, but the quit is already queued.
    checkForUpdate();
    show();
}

// The address property both stores the page and marks the label for eventFilter, which ignores
// labels that lack it.
QLabel *TForm3::link(const char *name, const QString &caption, const QString &address)
{
    auto *label = new QLabel(caption, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setCursor(Qt::PointingHandCursor);
    label->setProperty("address", address);
    label->installEventFilter(this);
    return label;
}

void TForm3::layOutLinks()
{
    // The links and their separators keep their places where the text fits. In a wider font each
    // follows the one before, the row moves left as far as the margin, and what still does not fit
    // goes on a line below (a separator at a line's end is left out); the window grows to hold it.
    const QList<QLabel *> row{Label1, Label4, Label3, Label5, Label2};
    // The planned x of each label; a later label goes at its place or Gap after the previous
    // label's end, whichever lies further right.
    const QList<int> places{95, 196, 208, 261, 273};
    constexpr int Top = 143, Gap = 4, Margin = 8;
    const int right = width() - Margin;
    for (QLabel *label : row) {
        label->resize(label->sizeHint());
        label->show();
    }
    QList<int> xs;
    int end = 0;
    for (int k = 0; k < row.size(); ++k) {
        xs << (k == 0 ? places[k] : qMax(places[k], end + Gap));
        end = xs[k] + row[k]->width();
    }
    // Example in the 364 px window, so right is 356: if the row would end at 397, the shift is
    // qBound(0, 41, 95 - 8) = 41, and the row ends exactly at 356, on one line.
    const int shift = qBound(0, end - right, xs[0] - Margin);
    int bottom = Top;
    if (end - shift <= right) {
        for (int k = 0; k < row.size(); ++k) {
            row[k]->move(xs[k] - shift, Top);
            bottom = qMax(bottom, Top + row[k]->height());
        }
    } else {
        // Wrapping starts at the margin, and each label follows the one before it with Gap
        // between.
        int x = Margin, y = Top, lineHeight = 0;
        for (int k = 0; k < row.size(); ++k) {
            QLabel *label = row[k];
            // Odd indices are the separators, and each is followed by a link, so row[k + 1] always
            // exists here.
            const bool separator = k % 2 == 1;
            // A separator goes where the link after it fits beside it.
            const int need = separator ? label->width() + Gap + row[k + 1]->width() : label->width();
            // The x > Margin test keeps the first label on a line in place even when it alone
            // overflows, so no line is left empty.
            if (x > Margin && x + need > right) {
                y += lineHeight;
                x = Margin;
                lineHeight = 0;
                if (separator) {
                    label->hide();
                    continue;
                }
            }
            label->move(x, y);
            x += label->width() + Gap;
            lineHeight = qMax(lineHeight, label->height());
            bottom = qMax(bottom, y + label->height());
        }
    }
    // The width stays fixed; the height only grows to the lowest label plus the margin and never
    // drops below its current value.
    setFixedSize(width(), qMax(height(), bottom + Margin));
}

void TForm3::checkForUpdate()
{
    // FetchText blocks; an empty optional, from a failed fetch, means no update.
    const auto reply = tw::FetchText(tw::ScriptUrl(QStringLiteral("update.php")));
    if (!SignIn::UpdateExists(reply, QByteArray(tw::ClientVersion)))
        return;
    QMessageBox question(QMessageBox::NoIcon, QStringLiteral("Update notification"),
                         QStringLiteral("There is a new update available for download\nWe highly recommend you to "
                                        "download it and update your software\nit will only take 1-2 minutes and "
                                        "your done.\nWould you like to visit the download page?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    const int answer = question.exec();
    if (answer == QMessageBox::Yes) {
        tw::OpenWebPage(tw::WebPageUrl(QStringLiteral("download")));
        // The start goes on; the event loop ends as soon as it runs.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}

// A failed post yields no lines, which LoginSucceeded treats as a failed login.
QStringList TForm3::Login(const tw::FormFields &fields)
{
    const tw::PostClient::Reply reply = web.post(tw::ScriptUrl(QStringLiteral("login.php")), fields);
    return reply.ok ? reply.lines() : QStringList();
}

void TForm3::Button1Click()
{
    // Blocks a second submit, such as an Enter in a box after a click has already succeeded,
    // before the queued destroy runs.
    if (m_signedIn)
        return;
    const QStringList lines = Login({{"username", User->text()}, {"password", PAss->text()}});
    if (!SignIn::LoginSucceeded(lines)) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Warning"),
                        QStringLiteral("Failed to login, wrong password or username.\n"), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    // Set before the emit so that directly connected receivers, and any later close, see the
    // member as signed in; closeEvent then no longer quits.
    m_signedIn = true;
    emit signedIn(User->text());
    hide();
    // Never shown again: its native window goes, and with it the copy of its contents the window
    // system kept (240 KB of shared memory). Once the key or click that got here is handled.
    QMetaObject::invokeMethod(
        this, [this] { destroy(); }, Qt::QueuedConnection);
}

// Returns true only for Enter in a box, where the key is consumed; every other event goes on to
// its widget.
bool TForm3::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == User || watched == PAss) {
        auto *box = static_cast<QLineEdit *>(watched);
        const QString &placeholder = box == User ? UserPlaceholder : PasswordPlaceholder;
        switch (event->type()) {
        case QEvent::FocusIn:
            // Clears the box only while it still holds its placeholder, so typed text survives a
            // change of focus; masking starts only once the password box is emptied for typing.
            if (box->text() == placeholder) {
                box->clear();
                if (box == PAss)
                    PAss->setEchoMode(QLineEdit::Password);
            }
            break;
        case QEvent::FocusOut:
            // An emptied box gets its placeholder back, and the password box shows it unmasked so
            // the word can be read.
            if (box->text().isEmpty()) {
                box->setText(placeholder);
                if (box == PAss)
                    PAss->setEchoMode(QLineEdit::Normal);
            }
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Both the main Return key and the keypad Enter submit, and the box never receives the
            // key.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                Button1Click();
                return true;
            }
            break;
        }
        default:
            break;
        }
        return false;
    }
    // Labels without an address, such as the separators and Image1, fall through with no change.
    if (auto *label = qobject_cast<QLabel *>(watched); label && label->property("address").isValid()) {
        switch (event->type()) {
        case QEvent::Enter: {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, palette().color(QPalette::Highlight));
            label->setPalette(p);
            break;
        }
        case QEvent::Leave: {
            QPalette p = label->palette();
            // Black matches the window's WindowText, so leaving restores the label's look.
            p.setColor(QPalette::WindowText, Qt::black);
            label->setPalette(p);
            break;
        }
        case QEvent::MouseButtonRelease:
            // The release of any mouse button opens the page; the event is still passed on.
            tw::OpenWebPage(label->property("address").toString());
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm3::closeEvent(QCloseEvent *event)
{
    // Closing before sign-in ends the program; after sign-in, accepting only hides this window
    // while the main window runs on.
    event->accept();
    if (!m_signedIn)
        QCoreApplication::quit();
}
