#pragma once
// Answers the next modal message box a widget test runs into: it waits (on a timer, inside the
// box's own event loop) for the box, records its title, text and icon, and presses a button.
#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace tw::test {

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    bool seen = false;
};

// Arms a watcher; `button` is the standard button to press (NoButton: the default or escape).
// The watcher ends with the returned record, so an unanswered one never outlives its test.
inline std::shared_ptr<SeenBox> AnswerNextBox(QMessageBox::StandardButton button = QMessageBox::NoButton,
                                              int timeoutMs = 10000)
{
    auto seen = std::make_shared<SeenBox>();
    auto *timer = new QTimer;
    auto waited = std::make_shared<int>(0);
    std::weak_ptr<SeenBox> record = seen;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, record, button, waited, timeoutMs] {
        *waited += 10;
        auto seen = record.lock();
        if (!seen) {
            timer->deleteLater();
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            if (*waited > timeoutMs)
                timer->deleteLater();
            return;
        }
        seen->seen = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        for (QAbstractButton *b : box->buttons())
            seen->buttons << b->text();
        QAbstractButton *press = button != QMessageBox::NoButton ? box->button(button) : nullptr;
        if (!press)
            press = box->defaultButton() ? static_cast<QAbstractButton *>(box->defaultButton()) : box->escapeButton();
        if (press)
            press->click();
        else
            box->done(0);
        timer->deleteLater();
    });
    timer->start(10);
    return seen;
}

} // namespace tw::test
