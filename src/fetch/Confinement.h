#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the fetch helper gives up before it connects, so that a server that found a fault
// in the TLS library or the reader would hold a process that can do little: no new
// privileges (no set-user-ID program gains any), and, where the kernel has Landlock, no
// file written, made, removed or executed, files read only under ReadablePaths, TCP
// connects only to Ports, no TCP port bound, and no signal to, nor abstract socket of, a
// process outside. A kernel without Landlock, or with an older version of it, gets what it
// knows; nothing fails for it.

struct TConfinement {
    bool NoNewPrivileges = false;
    int LandlockAbi = 0;         // 0: none
    bool FileSystem = false;     // reads only under ReadablePaths, no writes or executions
    bool Network = false;        // TCP connects only to Ports (Landlock 4)
    bool OutsideScoped = false;  // no signals to, abstract sockets of, others (Landlock 6)
};

TConfinement ConfineProcess(const std::vector<std::uint16_t>& Ports,
                            const std::vector<std::string>& ReadablePaths);

// What the helper reads: the system's libraries and settings (name look-up, OpenSSL's own
// configuration and the CA store under /etc and /usr, resolv.conf's target under /run), its
// own /proc (the sanitizers read it at exit), and the trusted CAs that Environment names
// (SSL_CERT_FILE, SSL_CERT_DIR with its colon-separated folders, OPENSSL_CONF).
std::vector<std::string> FetchReadablePaths(char** Environment);

// The port of a name server over TCP, which the look-up falls back to for long answers.
inline constexpr std::uint16_t NameServerPort = 53;
