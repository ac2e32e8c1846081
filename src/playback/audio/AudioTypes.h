#pragma once
// Numbers of the audio engine's interface: options, flags, modes and error codes. Callers pass
// and compare these exact values, so they never change.
#include <cstdint>
#include <functional>
#include <string>

namespace tw::audio {

// A stream handle; 0 is never a valid stream.
using StreamHandle = uint32_t;

// Version answered by AudioEngine::version(): interface 2.4 in the high word.
constexpr uint32_t EngineVersion = 0x02040000;

// The one device: the default sink of the sound server. -1 asks for the default at init.
constexpr int DefaultDevice = -1;
constexpr int SoundServerDevice = 1;
constexpr uint32_t OutputRate = 44100;

// Configuration options.
enum ConfigOption : int {
    ConfigNetPrebuf = 15,    // percent of a 5-second buffer to download before an open returns; 0: none
    ConfigNetProxy = 17,     // pointer option: only "none" (nullptr) is accepted, we always go direct
    ConfigNetPlaylist = 21,  // 1: .m3u / .pls addresses lead to their first entry
};

// Flags of AudioEngine::openUrl.
constexpr uint32_t StreamStatus = 0x800000;  // hand the server's reply head to the status callback

// Modes of AudioEngine::filePosition.
enum FilePositionMode : int {
    FilePosCurrent = 0,   // decoding point in the file
    FilePosDownload = 1,  // end of the bytes downloaded ahead of the decoding point
    FilePosEnd = 2,       // file length (Content-Length)
};

// Position mode of length / position / setPosition: decoded bytes (44100 Hz, 16-bit, stereo).
constexpr int PosByte = 0;
constexpr int BytesPerSecond = int(OutputRate) * 4;

// Error codes answered by AudioEngine::errorCode() (per calling thread).
enum ErrorCode : int {
    ErrorOk = 0,
    ErrorMemory = 1,
    ErrorFileOpen = 2,      // the address cannot be opened: refused, DNS failure, HTTP error, bad scheme
    ErrorDriver = 3,        // no sound server, or it failed
    ErrorHandle = 5,        // not a live stream
    ErrorPosition = 7,      // position beyond the end, or not reachable
    ErrorInit = 8,          // init() has not been called
    ErrorAlready = 14,      // init() already done
    ErrorIllegalType = 19,  // unknown mode
    ErrorIllegalParam = 20, // bad argument or option
    ErrorDevice = 23,       // no such device
    ErrorNotAvailable = 37, // the value is not available (length unknown)
    ErrorTimeout = 40,      // the server sent nothing for too long
    ErrorFileForm = 41,     // the data is not MPEG audio
    ErrorUnknown = -1,
};

// Receives the head of the server's reply (status line and header lines) when a stream is opened
// with StreamStatus. Runs on the stream's download thread.
using StatusCallback = std::function<void(const std::string &replyHead)>;

} // namespace tw::audio
