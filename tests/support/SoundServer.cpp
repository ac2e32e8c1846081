/*
 * Runs a private PulseAudio daemon for tests. start launches it with a null sink, an anonymous
 * unix socket under the given folder, and its own HOME and runtime folders. It then polls "pactl
 * info" against that socket until the daemon answers. stop ends it, and start may then run it
 * again on the same socket; the destructor calls stop.
 */
#include "SoundServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

namespace tw::test {

PrivateSoundServer::PrivateSoundServer(const QString &dir) : m_dir(dir)
{
    // start points PULSE_RUNTIME_PATH and HOME at these folders, so they must exist before it
    // runs.
    QDir().mkpath(dir + "/rt");
    QDir().mkpath(dir + "/home");
}

PrivateSoundServer::~PrivateSoundServer() { stop(); }

QByteArray PrivateSoundServer::address() const { return "unix:" + m_dir.toUtf8() + "/native"; }

bool PrivateSoundServer::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_dir + "/home");
    env.insert("PULSE_RUNTIME_PATH", m_dir + "/rt");
    m_process.setProcessEnvironment(env);
    m_process.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                                   "--use-pid-file=false", "--log-target=file:" + m_dir + "/pa.log", "-L",
                                   "module-null-sink sink_name=nullsink", "-L",
                                   "module-native-protocol-unix socket=" + m_dir + "/native auth-anonymous=1"});
    if (!m_process.waitForStarted(5000))
        return false;
    QProcessEnvironment pactlEnv = QProcessEnvironment::systemEnvironment();
    pactlEnv.insert("PULSE_SERVER", QString::fromUtf8(address()));
    const QDeadlineTimer deadline(5000);
    // Tries every 20 ms for up to 5 s, and gives up early once the daemon has exited.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QProcess pactl;
        pactl.setProcessEnvironment(pactlEnv);
        pactl.start("pactl", {"info"});
        if (pactl.waitForFinished(2000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0)
            return true;
        QThread::msleep(20);
    }
    return false;
}

void PrivateSoundServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // If terminate is ignored for 3 s, the process is killed.
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

} // namespace tw::test
