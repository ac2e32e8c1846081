#pragma once
// Media of the player tests: short MP3 files made with sox and lame, and small JPEG pictures.
#include "HttpFixture.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

namespace tw::test {

// Synthesises `synth` (sox synth arguments) and encodes it with lame; the MP3's bytes, empty on failure.
inline std::string MakeMp3(const QString &dir, const QString &name, int channels, const QStringList &synth,
                           const QStringList &lameArgs = {"-b", "128"})
{
    const QString wav = dir + "/" + name + ".wav";
    const QString mp3 = dir + "/" + name + ".mp3";
    const QStringList sox{"-n", "-r", "44100", "-c", QString::number(channels), "-b", "16", wav, "synth"};
    if (QProcess::execute("sox", sox + synth) != 0)
        return {};
    if (QProcess::execute("lame", QStringList{"--quiet"} + lameArgs + QStringList{wav, mp3}) != 0)
        return {};
    return ReadFileBytes(mp3.toStdString());
}

// A stereo sine tone of the given length.
inline std::string MakeTone(const QString &dir, const QString &name, double seconds, int hertz)
{
    return MakeMp3(dir, name, 2, {QString::number(seconds), "sine", QString::number(hertz)});
}

// A plain picture as JPEG bytes.
inline std::string JpegBytes(int width, int height, Qt::GlobalColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes.toStdString();
}

} // namespace tw::test
