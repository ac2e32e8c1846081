/*
 * Shows a modal OK box whose text is forced to plain text.
 */
#include "ui/widgets/PlainBox.h"

int ShowPlainBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}
