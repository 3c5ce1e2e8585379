// Serves the benchmark's rates page on 127.0.0.1:PORT until it is ended, for runs of the
// whole program built to fetch from there.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "LoopbackServer.h"
#include "RatesPage.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_page_server PORT\n");
        return 2;
    }
    sigset_t Ending;
    sigemptyset(&Ending);
    sigaddset(&Ending, SIGTERM);
    sigaddset(&Ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &Ending, nullptr);
    LoopbackServer Server({HttpAnswer(RatesPage())}, std::atoi(argv[1]));
    std::printf("%d\n", Server.Port());
    std::fflush(stdout);
    int Signal = 0;
    sigwait(&Ending, &Signal);
    return 0;
}
