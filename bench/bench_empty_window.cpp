// The yardstick for the desktop benchmark: an empty Qt 6 window and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Empty");
    window.resize(640, 480);
    window.show();
    return app.exec();
}
