#pragma once
#include <QByteArray>
#include <QtGlobal>

// On X11, window contents go to the server as image requests instead of through shared memory.
// With shared memory Qt must wait for the server (a round trip that wakes the window thread and
// the X event reader) before it paints again where it last painted, and the running text repaints
// the same strip five times a second, halted or not; its strip is a few kilobytes. Made before
// the QApplication, whose display connection reads the setting; displayOpened() then takes it away
// again so that programs we start do not inherit it. A member's own setting is kept.
class PlainImageUploads
{
public:
    PlainImageUploads() : m_ours(!qEnvironmentVariableIsSet(Name))
    {
        if (m_ours)
            qputenv(Name, "1");
    }
    void displayOpened() const
    {
        if (m_ours)
            qunsetenv(Name);
    }

private:
    static constexpr const char *Name = "QT_XCB_NO_MITSHM";
    bool m_ours;
};
