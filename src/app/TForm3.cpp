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

namespace {

const QString UserPlaceholder = QStringLiteral("Username");
const QString PasswordPlaceholder = QStringLiteral("Password");

// Masks a password with "*" whatever character the desktop's style would take.
class StarMask : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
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

    User = new QLineEdit(UserPlaceholder, this);
    User->setObjectName(QStringLiteral("User"));
    User->setGeometry(160, 36, 194, 21);
    PAss = new QLineEdit(PasswordPlaceholder, this);
    PAss->setObjectName(QStringLiteral("PAss"));
    PAss->setGeometry(160, 75, 194, 21);
    auto *mask = new StarMask;
    mask->setParent(PAss);
    PAss->setStyle(mask);
    for (QLineEdit *box : {User, PAss})
        box->installEventFilter(this);

    Button1 = new QPushButton(QStringLiteral("Login"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(265, 106, 89, 28);
    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);

    Label1 = link("Label1", QStringLiteral("Create new account"), 95, tw::ServiceRoot());
    Label4 = new QLabel(QStringLiteral("-"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->move(196, 143);
    Label3 = link("Label3", QStringLiteral("Disclaimer"), 208, tw::WebPageUrl(QStringLiteral("disclaimer")));
    Label5 = new QLabel(QStringLiteral("-"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->move(261, 143);
    Label2 = link("Label2", QStringLiteral("Forgot Password?"), 273, tw::WebPageUrl(QStringLiteral("recovery")));

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    checkForUpdate();
    show();
}

QLabel *TForm3::link(const char *name, const QString &caption, int x, const QString &address)
{
    auto *label = new QLabel(caption, this);
    label->setObjectName(QString::fromLatin1(name));
    label->move(x, 143);
    label->adjustSize();
    label->setCursor(Qt::PointingHandCursor);
    label->setProperty("address", address);
    label->installEventFilter(this);
    return label;
}

void TForm3::checkForUpdate()
{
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

QStringList TForm3::Login(const tw::FormFields &fields)
{
    const tw::PostClient::Reply reply = web.post(tw::ScriptUrl(QStringLiteral("login.php")), fields);
    return reply.ok ? reply.lines() : QStringList();
}

void TForm3::Button1Click()
{
    if (m_signedIn)
        return;
    const QStringList lines = Login({{"username", User->text()}, {"password", PAss->text()}});
    if (!SignIn::LoginSucceeded(lines)) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Warning"),
                        QStringLiteral("Failed to login, wrong password or username.\n"), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    m_signedIn = true;
    emit signedIn(User->text());
    hide();
}

bool TForm3::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == User || watched == PAss) {
        auto *box = static_cast<QLineEdit *>(watched);
        const QString &placeholder = box == User ? UserPlaceholder : PasswordPlaceholder;
        switch (event->type()) {
        case QEvent::FocusIn:
            if (box->text() == placeholder) {
                box->clear();
                if (box == PAss)
                    PAss->setEchoMode(QLineEdit::Password);
            }
            break;
        case QEvent::FocusOut:
            if (box->text().isEmpty()) {
                box->setText(placeholder);
                if (box == PAss)
                    PAss->setEchoMode(QLineEdit::Normal);
            }
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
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
            p.setColor(QPalette::WindowText, Qt::black);
            label->setPalette(p);
            break;
        }
        case QEvent::MouseButtonRelease:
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
    event->accept();
    if (!m_signedIn)
        QCoreApplication::quit();
}
