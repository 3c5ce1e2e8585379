/*
 * Makes certificates with OpenSSL for tests and serves scripted answers over TLS. A TestCa signs
 * server identities or further CAs, and TrustedTestCa writes the trusted ones to a temporary
 * folder and points SSL_CERT_FILE and SSL_CERT_DIR at it, so it must run before the client loads
 * its default trust locations. TlsServer gives each accepted client a thread that does the
 * handshake and then relays plain bytes between the TLS session and a local TCP connection, whose
 * other end the script sees as an ordinary ScriptedConnection. Its modes disturb the handshake,
 * the records or the close on purpose. As in the plain server, a byte in the stop pipe ends the
 * waits.
 */
#include "support/TestTls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/RatesAddress.h"

namespace {

// Takes one error off this thread's OpenSSL queue for the message, so errors left there by earlier
// calls would be reported in place of the real one.
[[noreturn]] void Fail(const std::string& What) {
    char Reason[256] = "";
    ERR_error_string_n(ERR_get_error(), Reason, sizeof Reason);
    throw std::runtime_error("TestTls: " + What + ": " + Reason);
}

// Deleters that let unique_ptr release OpenSSL objects, also when Fail throws halfway through.
struct TKeyFree {
    void operator()(EVP_PKEY* Key) const { EVP_PKEY_free(Key); }
};
struct TCertFree {
    void operator()(X509* Cert) const { X509_free(Cert); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TCert = std::unique_ptr<X509, TCertFree>;

// Throws on failure, so callers use the key without a check for null.
TKey NewKey() {
    TKey Key(EVP_EC_gen("P-256"));
    if (!Key) {
        Fail("key");
    }
    return Key;
}

void AddExtension(X509* Cert, X509* Issuer, int Nid, const std::string& Value) {
    X509V3_CTX Context;
    // Gives the extension code both certificates, because some values are computed from them:
    // "hash" for the subject key identifier is taken from the public key already set in Cert.
    X509V3_set_ctx(&Context, Issuer, Cert, nullptr, nullptr, 0);
    X509_EXTENSION* Extension = X509V3_EXT_conf_nid(nullptr, &Context, Nid, Value.c_str());
    if (Extension == nullptr || X509_add_ext(Cert, Extension, -1) != 1) {
        Fail("extension " + Value);
    }
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(Extension);
}

// A certificate for Key, signed by IssuerKey as Issuer (or by Key itself when Issuer is
// null).
TCert MakeCertificate(EVP_PKEY* Key, const std::string& CommonName,
                      const TestCertificateFields& Fields, bool IsCa, X509* Issuer,
                      EVP_PKEY* IssuerKey) {
    // Gives every certificate made in this process its own serial number, since an issuer must not
    // use one twice. Atomic, so certificates can be made on several threads.
    static std::atomic<long> Serial{1};
    TCert Cert(X509_new());
    // The stored value counts from zero: 2 means X.509 version 3, the version that has extensions.
    X509_set_version(Cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(Cert.get()), Serial++);
    // Both limits are seconds from now: -3600 and 24 * 3600 give a certificate valid since an hour
    // ago and for another day.
    X509_gmtime_adj(X509_getm_notBefore(Cert.get()), Fields.NotBefore);
    X509_gmtime_adj(X509_getm_notAfter(Cert.get()), Fields.NotAfter);
    X509_set_pubkey(Cert.get(), Key);
    X509_NAME* Name = X509_get_subject_name(Cert.get());
    X509_NAME_add_entry_by_txt(Name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(CommonName.c_str()), -1, -1,
                               0);
    // Without an issuer the certificate is its own. Its subject name must be set by now, because
    // the next line copies it as the issuer name.
    X509* SignedBy = Issuer != nullptr ? Issuer : Cert.get();
    X509_set_issuer_name(Cert.get(), X509_get_subject_name(SignedBy));
    // Only a CA certificate may sign others; a server's is marked as no CA and limited to server
    // authentication.
    if (IsCa) {
        AddExtension(Cert.get(), SignedBy, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(Cert.get(), SignedBy, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(Cert.get(), SignedBy, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(Cert.get(), SignedBy, NID_ext_key_usage, "serverAuth");
    }
    AddExtension(Cert.get(), SignedBy, NID_subject_key_identifier, "hash");
    std::string Names;
    for (const std::string& Dns : Fields.DnsNames) {
        Names += (Names.empty() ? "" : ",") + std::string("DNS:") + Dns;
    }
    for (const std::string& Ip : Fields.IpAddresses) {
        Names += (Names.empty() ? "" : ",") + std::string("IP:") + Ip;
    }
    if (!Names.empty()) {
        AddExtension(Cert.get(), SignedBy, NID_subject_alt_name, Names);
    }
    // Signing comes last, because the signature covers the names, dates, key and extensions set
    // above; a later change would make it invalid.
    if (X509_sign(Cert.get(), IssuerKey != nullptr ? IssuerKey : Key, EVP_sha256()) == 0) {
        Fail("sign");
    }
    return Cert;
}

std::string CertPem(X509* Cert) {
    BIO* Out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(Out, Cert);
    char* Data = nullptr;
    // Data points into the memory of the BIO, so the text is copied before the BIO is freed.
    const long Size = BIO_get_mem_data(Out, &Data);
    std::string Pem(Data, static_cast<std::size_t>(Size));
    BIO_free(Out);
    return Pem;
}

// No cipher or password is given, so the key is written unencrypted and the server can load it
// without a prompt.
std::string KeyPem(EVP_PKEY* Key) {
    BIO* Out = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(Out, Key, nullptr, nullptr, 0, nullptr, nullptr);
    char* Data = nullptr;
    const long Size = BIO_get_mem_data(Out, &Data);
    std::string Pem(Data, static_cast<std::size_t>(Size));
    BIO_free(Out);
    return Pem;
}

// The temporary folder with the trusted CA; removed when the process ends.
struct TTrustFolder {
    std::filesystem::path Root;
    ~TTrustFolder() {
        // The error_code form is used because this runs at process exit, where a thrown exception
        // would end the program abnormally.
        std::error_code Ignored;
        std::filesystem::remove_all(Root, Ignored);
    }
};

// Gives false on a stop, a failed poll or a timeout. An error or hang-up on Fd gives true and
// shows in the next recv or send.
bool WaitFor(int Fd, short Events, int StopFd, int TimeoutMs = -1) {
    pollfd Fds[2] = {{Fd, Events, 0}, {StopFd, POLLIN, 0}};
    for (;;) {
        const int Ready = ::poll(Fds, 2, TimeoutMs);
        if (Ready < 0 && errno == EINTR) {
            continue;
        }
        return Ready > 0 && Fds[1].revents == 0;
    }
}

// Returns true only when all Size bytes were handed to the socket; after false, some of them may
// have gone out already.
bool SendAllTo(int Fd, const char* Data, std::size_t Size, int StopFd) {
    while (Size > 0) {
        if (!WaitFor(Fd, POLLOUT, StopFd)) {
            return false;
        }
        const ssize_t Sent = ::send(Fd, Data, Size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (Sent < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (Sent < 0) {
            return false;
        }
        Data += Sent;
        Size -= static_cast<std::size_t>(Sent);
    }
    return true;
}

// Only arms the reset: it is sent when the descriptor is closed, which Serve does at its very end.
void ResetSocket(int Fd) {
    const linger Abort = {1, 0};
    ::setsockopt(Fd, SOL_SOCKET, SO_LINGER, &Abort, sizeof Abort);
}

}  // namespace

// What a CA needs to issue: its key, its certificate and the chain that goes along with what it
// signs. ChainPem stays empty for a root, which clients must have in their own trust store.
struct TestCa::Private {
    TKey Key;
    TCert Cert;
    std::string ChainPem;  // this CA's certificate and those above it, but not the root's
};

// No issuer is passed, so the new CA signs itself and is a root.
TestCa::TestCa(const std::string& Name, const TestCertificateFields& Validity)
    : Data(std::make_unique<Private>()) {
    Data->Key = NewKey();
    Data->Cert = MakeCertificate(Data->Key.get(), Name, Validity, true, nullptr, nullptr);
}

TestCa::TestCa(std::unique_ptr<Private> Made) : Data(std::move(Made)) {}

TestCa::~TestCa() = default;

std::unique_ptr<TestCa> TestCa::IssueIntermediate(const std::string& Name,
                                                  const TestCertificateFields& Validity) const {
    auto Made = std::make_unique<Private>();
    Made->Key = NewKey();
    Made->Cert =
        MakeCertificate(Made->Key.get(), Name, Validity, true, Data->Cert.get(), Data->Key.get());
    // The new certificate goes first and its issuers follow. If a root issues A and A issues B,
    // B's chain is B then A, the order in which a TLS server sends them.
    Made->ChainPem = CertPem(Made->Cert.get()) + Data->ChainPem;
    return std::unique_ptr<TestCa>(new TestCa(std::move(Made)));
}

// Makes a second certificate for Subject's existing name and key, signed by this CA. What Subject
// has issued can then be verified through either certificate. It is valid from two days ago until
// 30 days from now.
std::string TestCa::CrossSign(const TestCa& Subject) const {
    char Name[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(Subject.Data->Cert.get()), NID_commonName, Name,
                              sizeof Name);
    const TCert Cert =
        MakeCertificate(Subject.Data->Key.get(), Name, {{}, {}, -2 * 24 * 3600, 30 * 24 * 3600},
                        true, Data->Cert.get(), Data->Key.get());
    return CertPem(Cert.get());
}

std::string TestCa::CertificatePem() const {
    return CertPem(Data->Cert.get());
}

// OpenSSL finds certificates in a folder by the hash of their subject name, as eight hex digits
// and a counter: a hash of 0x1a2b gives "00001a2b.0". The counter is fixed at 0, so CAs that share
// a folder need different names.
std::string TestCa::HashedFileName() const {
    char Name[32];
    std::snprintf(Name, sizeof Name, "%08lx.0", X509_subject_name_hash(Data->Cert.get()));
    return Name;
}

// The server's own certificate comes first and the intermediates after it, which is the order
// TlsServer reads them in. With a root as issuer there is just the one certificate.
TestIdentity TestCa::Issue(const TestCertificateFields& Fields) const {
    TKey Key = NewKey();
    TCert Cert = MakeCertificate(Key.get(),
                                 Fields.CommonName.empty() ? "Kur test server" : Fields.CommonName,
                                 Fields, false, Data->Cert.get(), Data->Key.get());
    return {CertPem(Cert.get()) + Data->ChainPem, KeyPem(Key.get())};
}

// Signed with its own key, so no CA vouches for it.
TestIdentity SelfSigned(const TestCertificateFields& Fields) {
    TKey Key = NewKey();
    TCert Cert =
        MakeCertificate(Key.get(), "Kur self-signed server", Fields, false, nullptr, nullptr);
    return {CertPem(Cert.get()), KeyPem(Key.get())};
}

// Made on first use and then kept for the whole process, so the certificate in the trust folder
// and the one that signs identities are the same.
const TestCa& FolderTrustedTestCa() {
    static const TestCa Ca("Kur test CA in a folder");
    return Ca;
}

const TestCa& ExpiredTrustedTestCa() {
    // Valid from 30 days ago until yesterday.
    static const TestCa Ca("Kur expired test CA", {{}, {}, -30 * 24 * 3600, -24 * 3600});
    return Ca;
}

const TestCa& NotYetValidTrustedTestCa() {
    // Valid from tomorrow until 30 days from now.
    static const TestCa Ca("Kur test CA not valid yet", {{}, {}, 24 * 3600, 30 * 24 * 3600});
    return Ca;
}

// Resolves the name once and keeps the answer for later calls. A failed lookup counts as no.
bool LocalhostIsLoopback() {
    static const bool Loopback = [] {
        addrinfo Hints{};
        // Asks for IPv4 only, which the cast to sockaddr_in in the loop relies on.
        Hints.ai_family = AF_INET;
        Hints.ai_socktype = SOCK_STREAM;
        addrinfo* Found = nullptr;
        if (::getaddrinfo("localhost", nullptr, &Hints, &Found) != 0) {
            return false;
        }
        bool Seen = false;
        for (const addrinfo* Each = Found; Each != nullptr; Each = Each->ai_next) {
            const auto* Address = reinterpret_cast<const sockaddr_in*>(Each->ai_addr);
            Seen = Seen || Address->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
        }
        ::freeaddrinfo(Found);
        return Seen;
    }();
    return Loopback;
}

// The first call sets everything up, and later calls just return the CA. It changes the
// environment of the process, so that first call belongs before other threads read it.
const TestCa& TrustedTestCa() {
    // Declared before Folder, whose initializer writes this certificate out.
    static const TestCa Ca;
    static const TTrustFolder Folder = [] {
        char Template[] = "/tmp/kur-test-ca-XXXXXX";
        if (::mkdtemp(Template) == nullptr) {
            throw std::runtime_error("TestTls: no temporary folder");
        }
        TTrustFolder Made{Template};
        std::filesystem::create_directory(Made.Root / "certs");
        std::ofstream(Made.Root / "ca.pem") << Ca.CertificatePem();
        // These three are found only through SSL_CERT_DIR, while the CA returned here is found
        // only through SSL_CERT_FILE, so tests can cover both ways of trusting.
        for (const TestCa* InFolder :
             {&FolderTrustedTestCa(), &ExpiredTrustedTestCa(), &NotYetValidTrustedTestCa()}) {
            std::ofstream(Made.Root / "certs" / InFolder->HashedFileName())
                << InFolder->CertificatePem();
        }
        ::setenv("SSL_CERT_FILE", (Made.Root / "ca.pem").c_str(), 1);
        ::setenv("SSL_CERT_DIR", (Made.Root / "certs").c_str(), 1);
        return Made;
    }();
    return Ca;
}

// Issued through TrustedTestCa, so asking for this identity also sets up the trust folder and the
// environment.
const TestIdentity& LoopbackIdentity() {
    static const TestIdentity Identity =
        TrustedTestCa().Issue({{"localhost"}, {"127.0.0.1"}, -3600, 24 * 3600});
    return Identity;
}

// State of one client, shared by its Serve thread, the acceptor and the test. Index and
// PriorsClosed are set before the entry joins the list and stay fixed; the mutex guards the other
// fields.
struct TlsServer::Connection {
    std::size_t Index = 0;
    bool PriorsClosed = false;
    mutable std::mutex Mutex;
    int Fd = -1;
    bool Handshaken = false;
    std::string ServerName;
    // Null until the handshake is done and the script's local connection exists.
    std::shared_ptr<ScriptedConnection> Script;

    bool IsClosed() const {
        std::lock_guard Lock(Mutex);
        return Fd < 0 || PeerHasClosed(Fd);
    }
    void Close() {
        std::lock_guard Lock(Mutex);
        if (Fd >= 0) {
            ::close(Fd);
            Fd = -1;
        }
    }
};

TlsServer::TlsServer(TestIdentity Identity, ScriptedServer::Script PerConnection, Mode Behaviour)
    : Identity(std::move(Identity)), PerConnection(std::move(PerConnection)), Behaviour(Behaviour) {
    SSL_CTX* Made = SSL_CTX_new(TLS_server_method());
    // The parameter of the same name has been moved from, so the member must be named through
    // this; the bare name would give the emptied text.
    BIO* CertIn = BIO_new_mem_buf(this->Identity.CertificatePem.data(),
                                  static_cast<int>(this->Identity.CertificatePem.size()));
    BIO* KeyIn = BIO_new_mem_buf(this->Identity.KeyPem.data(),
                                 static_cast<int>(this->Identity.KeyPem.size()));
    X509* Cert = PEM_read_bio_X509(CertIn, nullptr, nullptr, nullptr);
    EVP_PKEY* Key = PEM_read_bio_PrivateKey(KeyIn, nullptr, nullptr, nullptr);
    // SSL_CTX_use_PrivateKey also fails if the key does not belong to the certificate, so the
    // certificate has to be set first.
    bool Loaded = Made != nullptr && Cert != nullptr && Key != nullptr &&
                  SSL_CTX_use_certificate(Made, Cert) == 1 &&
                  SSL_CTX_use_PrivateKey(Made, Key) == 1;
    // The intermediate certificates after the server's own are sent with it.
    while (Loaded) {
        // CertIn stands just after the server's own certificate, so each read gives the next one
        // and null at the end of the text.
        X509* Intermediate = PEM_read_bio_X509(CertIn, nullptr, nullptr, nullptr);
        if (Intermediate == nullptr) {
            break;
        }
        // On success the context owns the certificate; only after a failure is it still ours to
        // free.
        Loaded = SSL_CTX_add0_chain_cert(Made, Intermediate) == 1;
        if (!Loaded) {
            X509_free(Intermediate);
        }
    }
    if (Loaded) {
        ERR_clear_error();  // the end of the PEM text
    }
    BIO_free(CertIn);
    BIO_free(KeyIn);
    // The context holds its own references to the certificate and the key, so these are released
    // whether loading worked or not.
    X509_free(Cert);
    EVP_PKEY_free(Key);
    if (!Loaded) {
        SSL_CTX_free(Made);
        Fail("server context");
    }
    Context = Made;

    if (::pipe2(StopPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("TlsServer: pipe2");
    }
    int PairPort = 0;
    ListenFd = ListenOnLoopback(16, SOCK_NONBLOCK, ListenPort);
    // A second listener, used only by MakePair to connect the relay to the script.
    PairListenFd = ListenOnLoopback(16, SOCK_NONBLOCK, PairPort);
    if (ListenFd < 0 || PairListenFd < 0) {
        throw std::runtime_error("TlsServer: bind/listen");
    }
    Acceptor = std::thread([this] { AcceptLoop(); });
}

// Serve joins its script's thread before it returns, so joining Threads ends the scripts too. The
// sockets, the pipe and the context go only after that, when no thread uses them.
TlsServer::~TlsServer() {
    const char Stop = 1;
    while (::write(StopPipe[1], &Stop, 1) < 0 && errno == EINTR) {
    }
    Acceptor.join();
    for (std::thread& Thread : Threads) {
        Thread.join();
    }
    Connections.clear();
    ::close(ListenFd);
    ::close(PairListenFd);
    ::close(StopPipe[0]);
    ::close(StopPipe[1]);
    SSL_CTX_free(static_cast<SSL_CTX*>(Context));
}

std::string TlsServer::Url(const std::string& Host) const {
    return HttpsUrl(ListenPort, Host);
}

// A client is listed before its handshake begins, so ConnectionCount includes those whose
// handshake fails.
void TlsServer::AcceptLoop() {
    while (WaitFor(ListenFd, POLLIN, StopPipe[0])) {
        const int Fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (Fd < 0) {
            continue;
        }
        std::lock_guard Lock(Mutex);
        auto Accepted = std::make_shared<Connection>();
        Accepted->Index = Connections.size();
        Accepted->Fd = Fd;
        Accepted->PriorsClosed = true;
        for (const auto& Earlier : Connections) {
            Accepted->PriorsClosed = Accepted->PriorsClosed && Earlier->IsClosed();
        }
        Connections.push_back(Accepted);
        Threads.emplace_back([this, Accepted] { Serve(Accepted); });
    }
}

// Makes a TCP connection from this process to itself. Being TCP, it carries the script's Close to
// the relay as an end of stream and its Reset as an error, which Serve tells apart. After false,
// RelayFd may be open, and the caller closes it.
bool TlsServer::MakePair(int& ScriptFd, int& RelayFd) {
    // One pair at a time: two threads connecting at once could each accept the other's connection
    // and swap their clients' scripts.
    std::lock_guard Lock(PairMutex);
    sockaddr_in Address{};
    socklen_t Length = sizeof Address;
    ::getsockname(PairListenFd, reinterpret_cast<sockaddr*>(&Address), &Length);
    RelayFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (RelayFd < 0 || ::connect(RelayFd, reinterpret_cast<sockaddr*>(&Address), Length) != 0 ||
        !WaitFor(PairListenFd, POLLIN, StopPipe[0])) {
        return false;
    }
    // The connect above finishes through the listener's backlog before this accept. The relay's
    // end is made non-blocking only afterwards, so that connect did not return early.
    ScriptFd = ::accept4(PairListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    ::fcntl(RelayFd, F_SETFL, O_NONBLOCK);
    return ScriptFd >= 0;
}

// Runs one client from handshake to close on its own thread: handshake, then relay between session
// and script, then teardown. Modes that stall or flood in the handshake phase never start the
// script.
void TlsServer::Serve(const std::shared_ptr<Connection>& Accepted) {
    // Read without the lock, since this thread is the only one that closes the descriptor.
    const int Client = Accepted->Fd;
    const int Stop = StopPipe[0];
    SSL* Tls = SSL_new(static_cast<SSL_CTX*>(Context));
    BIO* In = BIO_new(BIO_s_mem());
    BIO* Out = BIO_new(BIO_s_mem());
    // The session now owns both BIOs, and SSL_free releases them. As it reads and writes memory
    // only, this code decides which bytes reach the socket and can stop in the middle of a record.
    SSL_set_bio(Tls, In, Out);
    SSL_set_accept_state(Tls);
    if (Behaviour == Mode::OnlyTls11) {
        // Higher security levels can refuse these old protocol versions, so the level is lowered
        // before the range is set.
        SSL_set_security_level(Tls, 0);
        SSL_set_min_proto_version(Tls, TLS1_VERSION);
        SSL_set_max_proto_version(Tls, TLS1_1_VERSION);
    }
    // Shared by the lambdas and the relay loop: Flush, Feed and Stall overwrite it, so its content
    // must be used up before one of them is called.
    char Buffer[16 * 1024];

    // Sends what the session has written; with Limit, at most that many bytes of it.
    auto Flush = [&](std::size_t Limit = SIZE_MAX) {
        bool Sent = true;
        while (Sent && Limit > 0 && BIO_ctrl_pending(Out) > 0) {
            const int Got = BIO_read(Out, Buffer, static_cast<int>(std::min(sizeof Buffer, Limit)));
            Sent = Got > 0 && SendAllTo(Client, Buffer, static_cast<std::size_t>(Got), Stop);
            Limit -= static_cast<std::size_t>(std::max(Got, 0));
        }
        return Sent;
    };
    // Moves what the client sent into the session; false at its end or on a failure.
    auto Feed = [&] {
        const ssize_t Got = ::recv(Client, Buffer, sizeof Buffer, MSG_DONTWAIT);
        // Nothing to read yet is no failure; the caller simply waits again.
        if (Got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return true;
        }
        if (Got <= 0) {
            return false;
        }
        BIO_write(In, Buffer, static_cast<int>(Got));
        return true;
    };
    auto Stall = [&] {
        // Reads and drops whatever comes until the client or the server ends it.
        while (WaitFor(Client, POLLIN, Stop) && ::recv(Client, Buffer, sizeof Buffer, 0) > 0) {
        }
    };

    bool Up = false;
    for (;;) {
        const int Result = SSL_do_handshake(Tls);
        // The name is known once the client's first message has been processed. It is recorded in
        // each round, so it is kept even if the handshake fails later.
        if (const char* Name = SSL_get_servername(Tls, TLSEXT_NAMETYPE_host_name)) {
            std::lock_guard Lock(Accepted->Mutex);
            Accepted->ServerName = Name;
        }
        // Acts on the first output the handshake produces: of 3000 pending bytes 1500 are sent,
        // then nothing more. Up stays false, so no script runs.
        if (Behaviour == Mode::HalfFlightThenStall && BIO_ctrl_pending(Out) > 0) {
            Flush(BIO_ctrl_pending(Out) / 2);
            Stall();
            break;
        }
        // Comes before the result is judged, so that the alert of a failed handshake still reaches
        // the client.
        if (!Flush()) {
            break;
        }
        if (Result == 1) {
            Up = true;
            break;
        }
        // Goes on only if the session needs more input and some arrives. Other errors, a stop or
        // the client's end give up the handshake.
        if (SSL_get_error(Tls, Result) != SSL_ERROR_WANT_READ || !WaitFor(Client, POLLIN, Stop) ||
            !Feed()) {
            break;
        }
    }
    // SSL_get_error also looks at this thread's error queue, so leftovers would make a later read
    // look failed.
    ERR_clear_error();
    if (Up && Behaviour == Mode::KeyUpdateFlood) {
        {
            std::lock_guard Lock(Accepted->Mutex);
            Accepted->Handshaken = true;
        }
        // Records that carry no data, as fast as the client takes them; what the client
        // sends is dropped unread, so that it never waits to send.
        while (SSL_key_update(Tls, SSL_KEY_UPDATE_NOT_REQUESTED) == 1 &&
               SSL_do_handshake(Tls) == 1 && Flush()) {
            while (::recv(Client, Buffer, sizeof Buffer, MSG_DONTWAIT) > 0) {
            }
        }
        ERR_clear_error();
        // The flood stands in for the answer, so the script is skipped and the connection goes
        // straight to teardown.
        Up = false;
    }

    int ScriptFd = -1;
    int Relay = -1;
    std::thread ScriptThread;
    if (Up && MakePair(ScriptFd, Relay)) {
        {
            std::lock_guard Lock(Accepted->Mutex);
            Accepted->Handshaken = true;
            Accepted->Script =
                std::make_shared<ScriptedConnection>(ScriptFd, Accepted->Index, Stop);
        }
        ScriptThread = std::thread([this, Script = Accepted->Script] { PerConnection(*Script); });
        bool Running = true;
        bool Stalled = false;
        while (Running) {
            // Bytes the client sent with its last handshake message (its request, when it
            // sends both at once) are in the session already, not on the socket.
            const bool Buffered = BIO_ctrl_pending(In) > 0 || SSL_pending(Tls) > 0;
            pollfd Fds[3] = {{Client, POLLIN, 0}, {Relay, POLLIN, 0}, {Stop, POLLIN, 0}};
            // With bytes waiting in the session the poll only looks and does not wait; the socket
            // might stay quiet and leave the request undelivered.
            if (::poll(Fds, 3, Buffered ? 0 : -1) < 0) {
                Running = errno == EINTR;
                continue;
            }
            if (Fds[2].revents != 0) {
                break;
            }
            if (Buffered || Fds[0].revents != 0) {
                if (Fds[0].revents != 0) {
                    Running = Feed();
                }
                int Got = 0;
                // Reads until the session has nothing left, because poll cannot see bytes that
                // were already taken off the socket.
                while (Running && (Got = SSL_read(Tls, Buffer, sizeof Buffer)) > 0) {
                    Running = SendAllTo(Relay, Buffer, static_cast<std::size_t>(Got), Stop);
                }
                if (Running && SSL_get_error(Tls, Got) != SSL_ERROR_WANT_READ) {
                    Running = false;  // close_notify or a broken stream: the client is done
                }
                ERR_clear_error();
            }
            if (Running && Fds[1].revents != 0) {
                const ssize_t Got = ::recv(Relay, Buffer, sizeof Buffer, MSG_DONTWAIT);
                if (Got > 0 && !Stalled) {
                    // A read brings at most 16 KB, the largest payload of one TLS record. The
                    // output BIO grows as needed, so the write does not wait for the client.
                    SSL_write(Tls, Buffer, static_cast<int>(Got));
                    if (Behaviour == Mode::HalfRecordThenStall) {
                        // Cuts the record in half: 100 bytes of answer make a TLS 1.3 record of
                        // 122 bytes with a 16-byte tag, and 61 are sent. What the script sends
                        // after that is read and dropped.
                        Flush(BIO_ctrl_pending(Out) / 2);
                        Stalled = true;
                    } else {
                        Running = Flush();
                    }
                } else if (Got == 0) {
                    // The script closed: close_notify and FIN, then wait for the client.
                    if (Behaviour != Mode::CloseWithoutNotify) {
                        SSL_shutdown(Tls);
                        Flush();
                    }
                    ::shutdown(Client, SHUT_WR);
                    // Keeps reading until the client closes, because closing with unread input
                    // would turn the graceful end into a reset.
                    Stall();
                    Running = false;
                } else if (Got < 0 && errno != EAGAIN && errno != EINTR) {
                    ResetSocket(Client);  // the script reset: so does the relay
                    Running = false;
                }
            }
        }
        ::close(Relay);
    } else if (ScriptFd >= 0 || Relay >= 0) {
        ::close(ScriptFd);
        ::close(Relay);
    }
    // The relay's end is closed by now, so a script still in Hold, Send or a read sees its peer
    // gone and can return. Joining before that close could wait forever.
    if (ScriptThread.joinable()) {
        ScriptThread.join();
    }
    SSL_free(Tls);
    // Last, because this sends the FIN, or the reset if ResetSocket armed one, and makes the
    // connection count as closed.
    Accepted->Close();
}

std::size_t TlsServer::ConnectionCount() const {
    std::lock_guard Lock(Mutex);
    return Connections.size();
}

// Empty for an unknown index, before the script has read a request, and for a client whose
// handshake failed. The server's lock is taken before the connection's; Serve takes only the
// latter, so the two cannot deadlock.
std::string TlsServer::Request(std::size_t Index) const {
    std::lock_guard Lock(Mutex);
    if (Index >= Connections.size()) {
        return "";
    }
    std::lock_guard Inner(Connections[Index]->Mutex);
    return Connections[Index]->Script ? Connections[Index]->Script->RecordedRequest() : "";
}

// Also empty if the client sent no server name.
std::string TlsServer::ServerName(std::size_t Index) const {
    std::lock_guard Lock(Mutex);
    if (Index >= Connections.size()) {
        return "";
    }
    std::lock_guard Inner(Connections[Index]->Mutex);
    return Connections[Index]->ServerName;
}

// Also true for a KeyUpdateFlood connection, though no script ran on it.
bool TlsServer::Handshaken(std::size_t Index) const {
    std::lock_guard Lock(Mutex);
    if (Index >= Connections.size()) {
        return false;
    }
    std::lock_guard Inner(Connections[Index]->Mutex);
    return Connections[Index]->Handshaken;
}

bool TlsServer::PriorConnectionsClosedAtAccept(std::size_t Index) const {
    std::lock_guard Lock(Mutex);
    return Index < Connections.size() && Connections[Index]->PriorsClosed;
}

bool TlsServer::WaitClosed(std::size_t Index, std::chrono::milliseconds Timeout) const {
    // The lock is taken anew for each look, so the acceptor can add connections in between. An
    // index not accepted yet counts as still open.
    return PollUntilClosed(
        [&] {
            std::lock_guard Lock(Mutex);
            return Index < Connections.size() && Connections[Index]->IsClosed();
        },
        Timeout);
}

std::string HttpsUrl(int Port, const std::string& Host) {
    return RatesPageUrlFor("https", Host, Port);
}

// Sets exactly one of the two pointers, which Url relies on. The TLS branch also sets up the trust
// folder by way of LoopbackIdentity.
PlainOrTlsServer::PlainOrTlsServer(Transport Over, const ScriptedServer::Script& PerConnection) {
    if (Over == Transport::Tls) {
        Secure = std::make_unique<TlsServer>(LoopbackIdentity(), PerConnection);
    } else {
        Plain = std::make_unique<ScriptedServer>(PerConnection);
    }
}

std::string PlainOrTlsServer::Url() const {
    return Secure ? Secure->Url() : Plain->Url();
}
