#pragma once
// A private PulseAudio with a null sink on a socket of its own, that a test can stop and start
// again on the same socket (a sound server restart). Point PULSE_SERVER at address() to use it.
#include <QByteArray>
#include <QProcess>
#include <QString>

namespace tw::test {

class PrivateSoundServer
{
public:
    explicit PrivateSoundServer(const QString &dir);  // dir: a private folder for its socket and files
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    QByteArray address() const;
    // Starts it and waits until it answers; false when it does not.
    bool start();
    void stop();

private:
    QString m_dir;
    QProcess m_process;
};

} // namespace tw::test
