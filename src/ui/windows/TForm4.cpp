#include "ui/windows/TForm4.h"

TForm4::TForm4(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TForm4"));
    setWindowTitle(QStringLiteral("Downloads"));
}
