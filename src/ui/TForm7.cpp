/*
 * Creates the Album Preview window, setting only its object name and title.
 */
#include "ui/TForm7.h"

TForm7::TForm7(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TForm7"));
    setWindowTitle(QStringLiteral("Album Preview"));
}
