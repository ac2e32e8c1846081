#pragma once
// Answers the next modal input box (QInputDialog) a widget test runs into: it waits (on a timer,
// inside the box's own event loop) for the box, records its title, prompt and starting text, then
// types the answer and presses OK, or presses Cancel.
#include <QApplication>
#include <QInputDialog>
#include <QTimer>

#include <memory>
#include <optional>

namespace tw::test {

struct SeenInput {
    QString title;
    QString prompt;
    QString startText;
    bool seen = false;
};

// `answer`: the text to enter and accept; nullopt presses Cancel. The watcher ends with the
// returned record, so an unanswered one never outlives its test.
inline std::shared_ptr<SeenInput> AnswerNextInput(std::optional<QString> answer, int timeoutMs = 10000)
{
    auto seen = std::make_shared<SeenInput>();
    auto *timer = new QTimer;
    auto waited = std::make_shared<int>(0);
    std::weak_ptr<SeenInput> record = seen;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, record, answer, waited, timeoutMs] {
        *waited += 10;
        auto seen = record.lock();
        if (!seen) {
            timer->deleteLater();
            return;
        }
        auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!box) {
            if (*waited > timeoutMs)
                timer->deleteLater();
            return;
        }
        seen->seen = true;
        seen->title = box->windowTitle();
        seen->prompt = box->labelText();
        seen->startText = box->textValue();
        if (answer) {
            box->setTextValue(*answer);
            box->accept();
        } else {
            box->reject();
        }
        timer->deleteLater();
    });
    timer->start(10);
    return seen;
}

} // namespace tw::test
