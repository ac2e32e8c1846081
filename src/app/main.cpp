#include "app/SingleInstance.h"
#include "app/Windows.h"
#include "service/HandOff.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>

#include "ui/main/TForm1.h"
#include "ui/widgets/CaretBlink.h"

int main(int argc, char **argv)
{
    SingleInstance instance;
    if (!instance.TryBecomeFirst()) {
        // A second start: hand over the first argument and end without showing anything; one that
        // was not taken says so, so a link is never lost unnoticed.
        QCoreApplication core(argc, argv);
        const QByteArray argument = argc > 1 ? QByteArray(argv[1]) : QByteArray();
        if (SingleInstance::HandOff(argument) != tw::HandOffReply) {
            std::fputs("tunewren: the running Tunewren did not take the link; try again\n", stderr);
            return 1;
        }
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Desktops find the menu entry (name, icon) of our windows by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("tunewren"));
    CaretBlinkTimeout caretBlink;
    const bool created = CreateAppWindows([&instance] {
        instance.Listen([](const QByteArray &data, quint32 cbData) {
            return AppWindows().Form1->ReceiveHandOff(data, cbData);
        });
    });
    if (!created) {
        DestroyAppWindows();
        return 1;
    }
    const int status = app.exec();
    DestroyAppWindows();
    return status;
}
