#pragma once
// Answers the next modal message box a widget test runs into: it waits (on a timer, inside the
// box's own event loop) for the box, records its title, text and icon, and presses a button.
#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QMessageBox>
#include <QPointer>
#include "ModalWatch.h"

namespace tw::test {

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat textFormat = Qt::AutoText;
    QStringList buttons;
    bool seen = false;
};

// `button` is the standard button to press (NoButton: the default or escape).
inline std::shared_ptr<SeenBox> AnswerNextBox(QMessageBox::StandardButton button = QMessageBox::NoButton,
                                              int timeoutMs = 10000)
{
    return WatchNextModal<QMessageBox, SeenBox>(
        [button](QMessageBox *box, SeenBox &seen) {
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.textFormat = box->textFormat();
            for (QAbstractButton *b : box->buttons())
                seen.buttons << b->text();
            QAbstractButton *press = button != QMessageBox::NoButton ? box->button(button) : nullptr;
            if (!press)
                press = box->defaultButton() ? static_cast<QAbstractButton *>(box->defaultButton())
                                             : box->escapeButton();
            if (press)
                press->click();
            else
                box->done(0);
        },
        timeoutMs);
}

} // namespace tw::test
