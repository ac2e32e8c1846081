#pragma once
#include <QString>

// Tells the chat programs what is playing. Window thread; a program that is not running is
// simply not told, and a send waits only a bounded time for the program to take it.

namespace tw {

// Shows the song in MSN Messenger's now-playing line, or clears it. The caller clears while the
// option "Show what I am listening to in msn" is off (PlayerOptions::showInMsn).
void SendMsnStatus(bool clear, const QString &artist = {}, const QString &title = {}, const QString &genre = {});

// Hands mIRC a command through its shared memory block "mIRC" and its user message 1224.
void SendMircStatus(const QString &text);

} // namespace tw
