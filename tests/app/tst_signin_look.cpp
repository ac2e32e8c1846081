// The sign-in window on a desktop whose own style is not Fusion (here Qt's Windows style, as
// QT_STYLE_OVERRIDE names it before the application starts): its password box is framed as its
// name box, by the client's style, not by the desktop's.
#include "app/TForm3.h"
#include "ui/widgets/Skin.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QTest>

class TestSignInLook : public QObject
{
    Q_OBJECT
private slots:
    void passwordBoxIsFramedAsTheNameBox()
    {
        QCOMPARE(QApplication::style()->name(), QStringLiteral("windows"));  // the desktop's, here
        skin::ApplyPalette();  // as the main window does before the sign-in window is made
        TForm3 signIn;
        signIn.show();
        QVERIFY(QTest::qWaitForWindowExposed(&signIn));
        signIn.setFocus();
        QCOMPARE(signIn.User->size(), signIn.PAss->size());
        auto frame = [](QLineEdit *box) {
            box->clear();
            box->clearFocus();
            return box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        QCOMPARE(frame(signIn.PAss), frame(signIn.User));
        // Still masked with stars.
        QCOMPARE(signIn.PAss->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, signIn.PAss), int(u'*'));
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_STYLE_OVERRIDE", "windows");
    QApplication app(argc, argv);
    TestSignInLook test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signin_look.moc"
