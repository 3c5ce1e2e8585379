// Serves the benchmark's rates page on 127.0.0.1:PORT until it is ended, for runs of the
// whole program built to fetch from there. With --tls CA_FILE it serves it over TLS with a
// certificate from an intermediate of a CA made for the run, whose certificate it writes
// to CA_FILE; with --no-tickets it sends no session tickets. Over TLS it writes, for each
// exchange, the time from the handshake's end to the request's arrival to standard error;
// with --name HOST its certificate names HOST instead of localhost and 127.0.0.1, for a run
// whose client reaches it by a name (bench/delayed-link.sh).
// It prints its port only once it listens and the CA file is written, so that a caller can
// wait for that line; when it cannot listen it ends at once with 1.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>

#include "LoopbackServer.h"
#include "RatesPage.h"
#include "support/TestTls.h"

int main(int argc, char** argv) {
    const bool Tls = argc >= 4 && std::strcmp(argv[2], "--tls") == 0;
    bool NoTickets = false;
    const char* Name = nullptr;
    bool Usable = argc == 2 || Tls;
    for (int Index = 4; Tls && Index < argc; ++Index) {
        if (std::strcmp(argv[Index], "--no-tickets") == 0) {
            NoTickets = true;
        } else if (std::strcmp(argv[Index], "--name") == 0 && Index + 1 < argc) {
            Name = argv[++Index];
        } else {
            Usable = false;
        }
    }
    if (!Usable) {
        std::fprintf(
            stderr, "usage: bench_page_server PORT [--tls CA_FILE [--no-tickets] [--name HOST]]\n");
        return 2;
    }
    // A client that has gone must not end the server with SIGPIPE (OpenSSL writes with
    // write()).
    signal(SIGPIPE, SIG_IGN);
    sigset_t Ending;
    sigemptyset(&Ending);
    sigaddset(&Ending, SIGTERM);
    sigaddset(&Ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &Ending, nullptr);
    std::unique_ptr<LoopbackServer> Server;
    try {
        if (Tls) {
            LoopbackTlsSettings Settings;
            Settings.SessionTickets = !NoTickets;
            Settings.RequestAfterHandshake = [](double Ms) {
                std::fprintf(stderr, "request_after_handshake_ms=%.3f\n", Ms);
            };
            // As real servers do, it sends an intermediate CA, which the run's CA signs.
            static const std::unique_ptr<TestCa> Intermediate = TrustedTestCa().IssueIntermediate(
                "Kur bench intermediate CA", {{}, {}, -2 * 86400, 30 * 86400});
            const TestIdentity Identity = Name != nullptr
                                              ? Intermediate->Issue({{Name}, {}})
                                              : Intermediate->Issue({{"localhost"}, {"127.0.0.1"}});
            Server = std::make_unique<LoopbackServer>(
                std::vector<std::string>{HttpAnswer(RatesPage())}, Identity.CertificatePem,
                Identity.KeyPem, std::atoi(argv[1]), Settings);
        } else {
            Server = std::make_unique<LoopbackServer>(
                std::vector<std::string>{HttpAnswer(RatesPage())}, std::atoi(argv[1]));
        }
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "bench_page_server: %s\n", Error.what());
        return 1;
    }
    if (Tls && !(std::ofstream(argv[3]) << TrustedTestCa().CertificatePem())) {
        std::fprintf(stderr, "bench_page_server: cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("%d\n", Server->Port());
    std::fflush(stdout);
    int Signal = 0;
    sigwait(&Ending, &Signal);
    return 0;
}
