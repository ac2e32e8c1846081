#pragma once
#include <QMessageBox>

// A modal box with an OK button whose text is shown as it stands: a reply, a tag or a reason from
// the network that looks like markup is never rendered (rich text would load local files).
int ShowPlainBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text);
