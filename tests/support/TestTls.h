#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ScriptedServer.h"

// TLS for the client's tests, made at run time: a certificate authority of the test's own,
// intermediate authorities under it, certificates they issue (good, for another name,
// expired, not yet valid) and self-signed ones, and a loopback TLS server that runs the
// scripted server's scripts inside TLS. No key or certificate is ever written to the source
// tree.

// A certificate and its private key, PEM-encoded. The certificate is followed by the
// intermediate certificates the server sends with it, if any.
struct TestIdentity {
    std::string CertificatePem;
    std::string KeyPem;
};

// What a certificate says of itself.
struct TestCertificateFields {
    std::vector<std::string> DnsNames;
    std::vector<std::string> IpAddresses;
    // Validity, in seconds from now.
    long NotBefore = -3600;
    long NotAfter = 24 * 3600;
    // The subject's common name; empty for the issuer's usual one, which names no host.
    std::string CommonName = {};
};

// The test's own certificate authority.
class TestCa {
public:
    // A root, valid from two days ago for thirty days unless Validity says otherwise (only
    // its NotBefore and NotAfter count).
    explicit TestCa(const std::string& Name = "Kur test CA",
                    const TestCertificateFields& Validity = {
                        {}, {}, -2 * 24 * 3600, 30 * 24 * 3600});
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    std::string CertificatePem() const;
    // The name OpenSSL looks the certificate up by in a trusted folder: its subject's hash.
    std::string HashedFileName() const;
    // A certificate from this CA, with the intermediate certificates up to the root after it.
    TestIdentity Issue(const TestCertificateFields& Fields) const;
    // An intermediate CA under this one, valid as Validity says; what it issues is sent
    // with its chain.
    std::unique_ptr<TestCa> IssueIntermediate(const std::string& Name,
                                              const TestCertificateFields& Validity) const;
    // A cross-signed certificate for Subject: Subject's name and key, issued by this CA, as
    // a server sends it so that clients which trust only this CA reach Subject too.
    std::string CrossSign(const TestCa& Subject) const;

private:
    struct Private;
    explicit TestCa(std::unique_ptr<Private> Made);
    std::unique_ptr<Private> Data;
};

// A certificate that signs itself, trusted by nobody.
TestIdentity SelfSigned(const TestCertificateFields& Fields);

// The CA this test process trusts: made once, written to a temporary folder (removed at
// exit) and named in SSL_CERT_FILE, with SSL_CERT_DIR pointing at a folder that holds only
// FolderTrustedTestCa()'s certificate, so the client trusts those two and nothing else.
// Call before the first https:// Get.
const TestCa& TrustedTestCa();

// A second trusted CA, found only through SSL_CERT_DIR (under its hashed name).
const TestCa& FolderTrustedTestCa();

// Trusted CAs in the same folder whose own certificates have expired, or are not valid yet.
const TestCa& ExpiredTrustedTestCa();
const TestCa& NotYetValidTrustedTestCa();

// Whether the name localhost resolves to 127.0.0.1 here, where the test servers listen. A
// machine without a hosts file may not know the name at all.
bool LocalhostIsLoopback();

// A certificate from the trusted CA for 127.0.0.1 and localhost, valid now.
const TestIdentity& LoopbackIdentity();

// A loopback TLS server: it accepts on 127.0.0.1, runs the handshake with Identity and then
// runs the script for the connection on plain bytes, each connection on its own threads.
// The script's Close ends the TLS stream with close_notify and a FIN; its Reset resets the
// TCP connection.
class TlsServer {
public:
    enum class Mode {
        Relay,                // handshake, then the script inside TLS
        HalfFlightThenStall,  // sends half of its first handshake flight, then nothing
        HalfRecordThenStall,  // handshake, then half of the first record the script sends
        CloseWithoutNotify,   // as Relay, but the script's Close sends a FIN alone
        OnlyTls11,            // offers nothing newer than TLS 1.1
        KeyUpdateFlood,       // handshake (TLS 1.3), then key updates without end, no answer
    };

    TlsServer(TestIdentity Identity, ScriptedServer::Script PerConnection,
              Mode Behaviour = Mode::Relay);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    int Port() const { return ListenPort; }
    // "https://HOST:PORT/kurlar/today.html"
    std::string Url(const std::string& Host = "127.0.0.1") const;

    std::size_t ConnectionCount() const;
    // The request head the script read on connection Index ("" if none: no handshake, or
    // not read yet).
    std::string Request(std::size_t Index) const;
    // The SNI name the client sent on connection Index ("" if none).
    std::string ServerName(std::size_t Index) const;
    // Whether connection Index completed its handshake.
    bool Handshaken(std::size_t Index) const;
    // Whether, when connection Index was accepted, every earlier one was already closed.
    bool PriorConnectionsClosedAtAccept(std::size_t Index) const;
    // Waits up to Timeout until connection Index is closed by the client or the server.
    bool WaitClosed(std::size_t Index, std::chrono::milliseconds Timeout) const;

private:
    struct Connection;
    void AcceptLoop();
    void Serve(const std::shared_ptr<Connection>& Accepted);
    // A connected pair of loopback TCP sockets: the script's end and the relay's.
    bool MakePair(int& ScriptFd, int& RelayFd);

    TestIdentity Identity;
    ScriptedServer::Script PerConnection;
    Mode Behaviour;
    void* Context = nullptr;  // SSL_CTX
    int ListenFd = -1;
    int PairListenFd = -1;
    int StopPipe[2] = {-1, -1};
    int ListenPort = 0;

    mutable std::mutex Mutex;
    std::mutex PairMutex;
    std::vector<std::shared_ptr<Connection>> Connections;
    std::vector<std::thread> Threads;
    std::thread Acceptor;
};

// "https://HOST:PORT/kurlar/today.html": also a TLS address on a port whose server speaks
// no TLS, for the tests of a plain server met over https.
std::string HttpsUrl(int Port, const std::string& Host = "127.0.0.1");

enum class Transport { Plain, Tls };

// A loopback server that runs one script over plain HTTP, or inside TLS with
// LoopbackIdentity(), for tests that run the same answers both ways.
class PlainOrTlsServer {
public:
    PlainOrTlsServer(Transport Over, const ScriptedServer::Script& PerConnection);

    // The rates page's address on this server, http:// or https:// as the transport is.
    std::string Url() const;

private:
    std::unique_ptr<ScriptedServer> Plain;
    std::unique_ptr<TlsServer> Secure;
};
