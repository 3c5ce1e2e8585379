// What the fetch helper can still do once confined: read the system's files and the CA
// files the environment names, connect to its one port; write, make, execute nothing, read
// nothing else, connect nowhere else, signal no one outside. Checked in a child process of
// the test, which confines itself as the helper does, as far as this kernel allows.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "fetch/Confinement.h"
#include "support/ScriptedServer.h"

extern char** environ;

namespace {

// With no attributes, size 0 and flag 1 the call creates no ruleset but returns the highest
// Landlock version the kernel supports. A failure, as on a kernel without Landlock, becomes 0.
int LandlockAbi() {
    const long Abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u);
    return Abi > 0 ? static_cast<int>(Abi) : 0;
}

// errno of the call, or 0 when it worked.
int ErrorOf(int Result) {
    // errno means something only straight after the failed call, so nothing that could change it
    // may come between that call and this.
    return Result < 0 ? errno : 0;
}

// The mode 0600 matters only when Flags hold O_CREAT.
int OpenError(const std::string& Path, int Flags) {
    const int Fd = ::open(Path.c_str(), Flags | O_CLOEXEC, 0600);
    if (Fd >= 0) {
        ::close(Fd);
    }
    // When the open failed, close was not called, so errno is still the one open left.
    return ErrorOf(Fd);
}

// The kernel completes a connection to a listening socket by itself, so 0 comes back although
// nobody accepts.
int ConnectError(int Port) {
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(static_cast<std::uint16_t>(Port));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Taken before the close, which may set errno itself.
    const int Error = ErrorOf(::connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address));
    ::close(Fd);
    return Error;
}

// Gives each test a folder with one file to be named in the environment and one not, and two
// listening ports of which one will be allowed. The denied file and port really exist, so a
// refusal comes from the confinement and not from their absence.
class FetchConfinement : public testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp puts the folder's real name over the X's.
        char Template[] = "/tmp/kur-confinement.XXXXXX";
        ASSERT_NE(::mkdtemp(Template), nullptr);
        Folder = Template;
        std::ofstream(Folder / "ca.pem") << "trusted\n";
        std::ofstream(Folder / "other.txt") << "private\n";
        Allowed = ListenOnLoopback(4, 0, AllowedPort);
        Other = ListenOnLoopback(4, 0, OtherPort);
        ASSERT_GE(Allowed, 0);
        ASSERT_GE(Other, 0);
    }
    void TearDown() override {
        ::close(Allowed);
        ::close(Other);
        std::filesystem::remove_all(Folder);
    }

    // Runs the checks in a confined child and returns each check's errno.
    std::map<std::string, int> ChecksWhenConfined() {
        ::setenv("SSL_CERT_FILE", (Folder / "ca.pem").c_str(), 1);
        // Carries the report from the child to the parent; the child's memory is its own after the
        // fork, so results cannot be returned directly.
        int Pipe[2];
        EXPECT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
        // Confinement cannot be taken back, so it happens in a child and the test process stays
        // free to clean up and run further tests.
        const pid_t Pid = ::fork();
        if (Pid == 0) {
            ::close(Pipe[0]);
            // SSL_CERT_FILE was set before the fork, so the environment read here already names
            // ca.pem.
            ConfineProcess({static_cast<std::uint16_t>(AllowedPort)}, FetchReadablePaths(environ));
            // A braced list is evaluated in order, so the checks run from top to bottom. A refused
            // execl returns and the list goes on; one that works replaces the child, and no report
            // is written. Signal 0 sends nothing and only asks whether the parent could be
            // signalled.
            const std::pair<const char*, int> Checks[] = {
                {"no_new_privs", ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1 ? 0 : -1},
                {"read_system", OpenError("/etc/hosts", O_RDONLY)},
                {"read_named_ca", OpenError(Folder / "ca.pem", O_RDONLY)},
                {"read_other", OpenError(Folder / "other.txt", O_RDONLY)},
                {"write_named_ca", OpenError(Folder / "ca.pem", O_WRONLY)},
                {"make_file", OpenError(Folder / "new.txt", O_WRONLY | O_CREAT)},
                {"execute", ErrorOf(::execl("/bin/true", "true", nullptr))},
                {"connect_allowed", ConnectError(AllowedPort)},
                {"connect_other", ConnectError(OtherPort)},
                {"signal_parent", ErrorOf(::kill(::getppid(), 0))},
            };
            std::string Report;
            for (const auto& [Name, Error] : Checks) {
                Report += std::string(Name) + " " + std::to_string(Error) + "\n";
            }
            // A short report fails the parent's reading of it.
            const bool Sent = ::write(Pipe[1], Report.data(), Report.size()) ==
                              static_cast<ssize_t>(Report.size());
            ::_exit(Sent ? 0 : 1);
        }
        ::close(Pipe[1]);
        std::string Report;
        char Buffer[1024];
        // The read ends with 0 only once every write end is closed, which is why the parent closed
        // its own first.
        for (ssize_t Got; (Got = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;) {
            Report.append(Buffer, static_cast<std::size_t>(Got));
        }
        ::close(Pipe[0]);
        ::waitpid(Pid, nullptr, 0);
        ::unsetenv("SSL_CERT_FILE");
        std::map<std::string, int> Results;
        std::size_t Start = 0;
        // Each line is a name, a blank and a number: "read_other 13" splits at index 10 into
        // "read_other" and 13. Text after the last line break is ignored.
        for (std::size_t End; (End = Report.find('\n', Start)) != std::string::npos;
             Start = End + 1) {
            const std::string Line = Report.substr(Start, End - Start);
            const std::size_t Blank = Line.find(' ');
            Results[Line.substr(0, Blank)] = std::stoi(Line.substr(Blank + 1));
        }
        return Results;
    }

    std::filesystem::path Folder;
    // Listening sockets, open from SetUp to TearDown so that both ports keep answering while the
    // child tries them.
    int Allowed = -1, Other = -1;
    int AllowedPort = 0, OtherPort = 0;
};

TEST_F(FetchConfinement, LeavesOnlyWhatTheFetchNeeds) {
    const int Abi = LandlockAbi();
    // What an unconfined process would get. "execute" is left out, because there it would end the
    // report; the first step below adds it.
    std::map<std::string, int> Expected = {
        {"no_new_privs", 0},    {"read_system", 0},    {"read_named_ca", 0},
        {"read_other", 0},      {"write_named_ca", 0}, {"make_file", 0},
        {"connect_allowed", 0}, {"connect_other", 0},  {"signal_parent", 0},
    };
    // The restrictions came to Landlock in steps: files from version 1, TCP connections from 4,
    // signals from 6. On an older kernel the later ones are expected to succeed.
    if (Abi >= 1) {
        for (const char* Denied : {"read_other", "write_named_ca", "make_file", "execute"}) {
            Expected[Denied] = EACCES;
        }
    }
    if (Abi >= 4) {
        Expected["connect_other"] = EACCES;
    }
    if (Abi >= 6) {
        // A signal out of the scope is refused with EPERM, unlike files and ports, which give
        // EACCES.
        Expected["signal_parent"] = EPERM;
    }
    std::map<std::string, int> Got = ChecksWhenConfined();
    if (Abi < 1) {
        // Without Landlock the child really runs /bin/true: it reports nothing further.
        GTEST_SKIP() << "no Landlock in this kernel: only no_new_privs applies";
    }
    // Whole maps are compared, so a check absent from the report fails as well as a wrong errno.
    EXPECT_EQ(Got, Expected) << "Landlock version " << Abi;
}

TEST(FetchReadablePaths, AddTheCaFilesAndFoldersTheEnvironmentNames) {
    char Cert[] = "SSL_CERT_FILE=/srv/ca.pem";
    // The empty entry between the two colons must give no path.
    char Dirs[] = "SSL_CERT_DIR=/srv/a::/srv/b";
    char Conf[] = "OPENSSL_CONF=/srv/openssl.cnf";
    // Begins like a variable that counts but is another one, so names must match whole.
    char Empty[] = "SSL_CERT_FILE_NOT=/srv/not";
    char* Environment[] = {Cert, Dirs, Conf, Empty, nullptr};
    const std::vector<std::string> Paths = FetchReadablePaths(Environment);
    // The paths from the environment come last, after the fixed ones. Files precede folders:
    // openssl.cnf stands before /srv/a although SSL_CERT_DIR comes earlier in the environment.
    const std::vector<std::string> Named(Paths.end() - 4, Paths.end());
    EXPECT_EQ(Named,
              (std::vector<std::string>{"/srv/ca.pem", "/srv/openssl.cnf", "/srv/a", "/srv/b"}));
    EXPECT_EQ(Paths.front(), "/etc");
}

}  // namespace
