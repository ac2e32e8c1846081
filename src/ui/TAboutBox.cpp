/*
 * Creates the About window as a plain widget, setting only its object name and title.
 */
#include "ui/TAboutBox.h"

TAboutBox::TAboutBox(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TAboutBox"));
    setWindowTitle(QStringLiteral("About"));
}
