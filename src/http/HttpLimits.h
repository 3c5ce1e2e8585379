#pragma once

#include <chrono>
#include <cstddef>

// Bounds of one exchange with the server. The refresh blocks the window while it runs,
// so nothing the server does (or fails to do) may hold it without end, and nothing it
// sends may grow without end in memory.

// The name look-up and the connect together: a connect that has not completed by then will
// not (the system's own SYN retries would otherwise keep the window frozen for about two
// minutes), and a silent name server would hold the look-up for as long as the resolver's
// settings say.
inline constexpr std::chrono::milliseconds ConnectTimeout{10'000};

// How long a connect attempt has to itself before the next address's attempt starts
// beside it: long enough that a working first address almost always wins alone, short
// enough that a family whose packets are dropped costs a fraction of a second.
inline constexpr std::chrono::milliseconds ConnectAttemptDelay{250};

// Longest silence between two pieces of the answer. A live server sends the page in well
// under a second; ten seconds without a byte means it has stalled.
inline constexpr std::chrono::milliseconds ReadIdleTimeout{10'000};

// The whole exchange, from connecting through the TLS handshake to the last body byte.
// Without it a server that drips its answer (never silent for the idle bound) would hold
// the window for as long as it likes. Three quarters of the 20-second refresh interval,
// so the window is free for at least a quarter of every interval whatever the server does.
inline constexpr std::chrono::milliseconds ExchangeTimeout{15'000};

// The rates page is some tens of KiB; an answer past this is not the page, and reading
// on would only fill memory.
inline constexpr std::size_t MaxBodyBytes = 8 * 1024 * 1024;

// Longest status, header, chunk-size or trailer line. Real ones are under a few KiB.
inline constexpr std::size_t MaxLineBytes = 64 * 1024;

// Largest file of trusted CAs read: a system's bundle of some 150 CAs is about 220 KB. A
// larger file is not a store of CAs, and parsing it would hold the refresh.
inline constexpr std::size_t MaxTrustFileBytes = 8 * 1024 * 1024;

// Longest reason phrase of a server's or a proxy's status line that a message shows as
// sent. The standard phrases are at most 31 bytes, and the longer ones some proxies send
// still say what they mean in their first 64; past that the text is cut.
inline constexpr std::size_t MaxReasonPhraseBytes = 64;

// Most header lines in one answer (and, apart, trailer lines after a chunked body).
// Real answers carry a few dozen; this ends an endless header stream.
inline constexpr std::size_t MaxHeaderLines = 100;

// The time-outs of one client. The program always uses these defaults; only the tests
// shorten them, so that a test of a bound does not wait a quarter of a minute.
struct THttpTimeouts {
    std::chrono::milliseconds Connect = ConnectTimeout;
    std::chrono::milliseconds ReadIdle = ReadIdleTimeout;
    std::chrono::milliseconds Exchange = ExchangeTimeout;
};
