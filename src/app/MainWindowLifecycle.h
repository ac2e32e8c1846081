#pragma once
#include <QObject>

class TForm1;

// The main window's life: what its creation sets up (the audio engine above all), close to the
// tray, Show/Hide, Exit, the Ctrl shortcuts, the resize rules and the volume refresh.
class MainWindowLifecycle : public QObject
{
    Q_OBJECT
public:
    enum class CloseAction { HideToTray, Minimize };
    // Where the desktop offers no tray, hiding would leave no way back to the window.
    static CloseAction CloseActionFor(bool trayAvailable);

    // Runs the creation steps for a freshly built main window. Returns nullptr when the program
    // must end (no sound server), having said why.
    static MainWindowLifecycle *Start(TForm1 &form);

    void ShowHide();
    void Exit();
    void Timer2Timer();
    void FormResize();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit MainWindowLifecycle(TForm1 &form);
    bool inMainWindow(QObject *object) const;

    TForm1 &m_form;
    bool m_exiting = false;
};
