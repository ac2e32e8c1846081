#include "app/SingleInstance.h"
#include "app/Windows.h"

#include <QApplication>
#include <QCoreApplication>

#include "ui/main/TForm1.h"
#include "ui/widgets/CaretBlink.h"

int main(int argc, char **argv)
{
    SingleInstance instance;
    if (!instance.TryBecomeFirst()) {
        // A second start: hand over the first argument and end without showing anything.
        QCoreApplication core(argc, argv);
        const QByteArray argument = argc > 1 ? QByteArray(argv[1]) : QByteArray();
        SingleInstance::HandOff(argument);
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
