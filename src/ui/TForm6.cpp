/*
 * Creates the Options window, setting only its object name and title.
 */
#include "ui/TForm6.h"

TForm6::TForm6(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TForm6"));
    setWindowTitle(QStringLiteral("Tunewren Options"));
}
