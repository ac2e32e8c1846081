#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Text carets stop blinking after a while without input, as GTK desktops do: a caret left
// blinking in the search box would wake the program twice a second for as long as it runs.
// The caret stays shown; the next key, click or focus change starts it blinking again.
class CaretBlinkTimeout : public QObject
{
    Q_OBJECT
public:
    explicit CaretBlinkTimeout(int timeoutMs = 10000, QObject *parent = nullptr);
    ~CaretBlinkTimeout() override;

    bool Blinking() const { return m_stopped < 0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void expire();

    int m_timeoutMs;
    int m_stopped = -1;  // the flash time taken away, while the carets stand still
    QElapsedTimer m_sinceInput;
    QTimer m_timer;
};
