#pragma once

namespace tw {

// The switches of the Options window that the player side acts on, handed over as values at the
// moment of use. The defaults are the switches' start values.
struct PlayerOptions {
    bool showInMsn = true;         // MSN's now-playing line; off, it is only ever cleared
    bool announceInMirc = false;   // the mIRC "/me np:" command
    bool notifyUnplayable = true;  // the balloon for a track that cannot be played, then the next one
};

} // namespace tw
