// kur-fetch: the helper process in which Kur fetches the rates page (FetchHelper.h). Kur
// starts it with a socket as its standard input; it is not meant to be run by hand.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "fetch/FetchHelper.h"

int main() {
    // It ends with the program that started it, wherever it is at the time.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    struct stat Input = {};
    if (::fstat(STDIN_FILENO, &Input) != 0 || !S_ISSOCK(Input.st_mode)) {
        std::fputs("kur-fetch: started by kur, which it answers over its standard input\n", stderr);
        return 2;
    }
    return ServeFetch(STDIN_FILENO);
}
