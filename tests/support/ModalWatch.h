#pragma once
// Waits (on a timer, inside the dialog's own event loop) for the next modal dialog of a kind and
// hands it to the test's answer. The watcher ends with the record it fills, so an unanswered one
// never outlives its test.
#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>

namespace tw::test {

template <typename Dialog, typename Record>
std::shared_ptr<Record> WatchNextModal(std::function<void(Dialog *, Record &)> answer, int timeoutMs)
{
    auto seen = std::make_shared<Record>();
    auto *timer = new QTimer;
    auto waited = std::make_shared<int>(0);
    std::weak_ptr<Record> record = seen;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, record, answer, waited, timeoutMs] {
        *waited += 10;
        auto seen = record.lock();
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (seen && !dialog && *waited <= timeoutMs)
            return;
        if (seen && dialog) {
            seen->seen = true;
            answer(dialog, *seen);
        }
        timer->deleteLater();
    });
    timer->start(10);
    return seen;
}

} // namespace tw::test
