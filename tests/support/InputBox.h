#pragma once
// Answers the next modal input box (QInputDialog) a widget test runs into: it waits (on a timer,
// inside the box's own event loop) for the box, records its title, prompt and starting text, then
// types the answer and presses OK, or presses Cancel.
#include <QApplication>
#include <QInputDialog>
#include "ModalWatch.h"

#include <memory>
#include <optional>

namespace tw::test {

struct SeenInput {
    QString title;
    QString prompt;
    QString startText;
    bool seen = false;
};

// `answer`: the text to enter and accept; nullopt presses Cancel.
inline std::shared_ptr<SeenInput> AnswerNextInput(std::optional<QString> answer, int timeoutMs = 10000)
{
    return WatchNextModal<QInputDialog, SeenInput>(
        [answer](QInputDialog *box, SeenInput &seen) {
            seen.title = box->windowTitle();
            seen.prompt = box->labelText();
            seen.startText = box->textValue();
            if (answer) {
                box->setTextValue(*answer);
                box->accept();
            } else {
                box->reject();
            }
        },
        timeoutMs);
}

} // namespace tw::test
