#pragma once

#include <sys/types.h>

#include <chrono>
#include <exception>
#include <string>

#include "http/HttpLimits.h"
#include "http/IdHTTPRequest.h"

// The form's HTTP client. Each Get runs the program's HTTP client (src/http, with its TLS)
// in a helper process, kur-fetch, so that the window's process loads no TLS library and
// never parses what a server sends; the helper confines itself before it connects. The
// helper answers over a socket (FetchFrame.h): the body, or the client's failure with its
// message unchanged and its kind, which Get throws as the client would (an EHttpError). It lives as
// long as the connection it fetched over: when the answer leaves that open, the helper holds it
// until the next Get (or the client's end) ends it, as the client keeps it until its next Get.
// Failures of the helper itself (it cannot start, dies, answers nonsense) throw Exception
// too, and one that hangs past the bound a timeout EHttpError; every helper is reaped, and no
// descriptor outlives it.
class TFetchClient {
public:
    // The helper beside the running program, the program's own time-outs.
    TFetchClient();
    // Only tests shorten the time-outs or name another helper.
    explicit TFetchClient(const THttpTimeouts& Timeouts);
    TFetchClient(const THttpTimeouts& Timeouts, std::string HelperPath);
    ~TFetchClient();
    TFetchClient(const TFetchClient&) = delete;
    TFetchClient& operator=(const TFetchClient&) = delete;

    // Fetches an http:// or https:// URL and returns the response body exactly as received.
    // Where Begin started the fetch of this Url, Get takes its answer instead.
    std::string Get(const std::string& Url);
    // Starts a fetch of Url with the Request as it is now (its helper and its exchange),
    // for the next Get of the same Url to take, so that the exchange runs while the
    // program does other work; every bound counts from here. It throws nothing: a failure
    // to start is thrown by that Get, where Get would have thrown it.
    void Begin(const std::string& Url);

    TIdHTTPRequest Request;

    // Whether a helper holds the previous answer's connection open.
    bool HoldsConnection() const noexcept { return Pid > 0; }

private:
    // Ends the helper, if any: it is told to go (and closes its connection), waited for
    // briefly, then killed; reaped either way.
    void EndHelper() noexcept;
    // Starts the helper and sends it the request.
    void Start(const std::string& Url);

    THttpTimeouts Timeouts;
    std::string HelperPath;
    int Socket = -1;
    pid_t Pid = -1;
    // The fetch Begin started and no Get has taken yet: its Url, the bound on its answer,
    // and its failure to start, if it failed.
    bool Begun = false;
    std::string BegunUrl;
    std::chrono::steady_clock::time_point Deadline;
    std::exception_ptr StartFailure;
};

// Name of the helper's executable.
inline constexpr const char* FetchHelperName = "kur-fetch";

// Where the helper is for a program at ProgramPath (an absolute path, as the system gives
// it, also with " (deleted)" after it once an upgrade has replaced the file): beside it.
std::string FetchHelperBeside(const std::string& ProgramPath);

// Where the installed helper is for a program at ProgramPath: in libexec/kur/ beside the
// program's bin/ ("/usr/bin/kur" gives "/usr/bin/../libexec/kur/kur-fetch").
std::string FetchHelperInstalled(const std::string& ProgramPath);

// The helper of this running program: beside it where there is one (the build tree), else
// where the package installs it; empty when the system does not say where the program is.
std::string FetchHelperPath();

// How much longer than the exchange's own bound a Get may wait for the helper's answer:
// the helper's start before its bound begins, and its failure's way back.
inline constexpr std::chrono::milliseconds FetchAnswerSlack{1'000};
// How long a helper that has answered (or is told to go) has to end before it is killed.
inline constexpr std::chrono::milliseconds FetchHelperEndWait{500};
