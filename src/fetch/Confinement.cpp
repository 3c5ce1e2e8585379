/*
 * Gives up, for good, most of what the calling process may do: first new privileges, then whatever
 * the Landlock version of the running kernel can restrict. ConfineProcess asks for that version,
 * builds a ruleset of matching size, adds the paths and ports that stay allowed, and only then
 * applies it. A step the kernel refuses does not throw; the returned TConfinement tells what took
 * hold. FetchReadablePaths draws up a list of readable paths from fixed folders and the
 * environment.
 */
#include "fetch/Confinement.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace {

// Landlock's interface (linux/landlock.h), written out here since the system's headers
// may predate the versions this uses; the kernel keeps these values fixed.
struct TRulesetAttributes {
    std::uint64_t HandledFileSystem;
    std::uint64_t HandledNetwork;  // version 4
    std::uint64_t Scoped;          // version 6
};
// Packed like the kernel's own structure: 12 bytes, without the 4 bytes of padding that alignment
// would add.
struct __attribute__((packed)) TPathRule {
    std::uint64_t Allowed;
    std::int32_t ParentFd;
};
struct TPortRule {
    std::uint64_t Allowed;
    std::uint64_t Port;
};
constexpr std::uint32_t CreateRulesetVersion = 1u << 0;
constexpr int RulePathBeneath = 1;
constexpr int RuleNetPort = 2;

constexpr std::uint64_t FsExecute = 1ull << 0;
constexpr std::uint64_t FsReadFile = 1ull << 2;
constexpr std::uint64_t FsReadDir = 1ull << 3;
// Version 1 knows rights 0 to 12, version 2 adds refer, 3 truncate, 5 device ioctls.
std::uint64_t FileSystemRights(int Abi) {
    // The kernel refuses a ruleset that names rights it does not know, so the mask stops at the
    // version's last one: version 4 gives 15 rights, bits 0 to 14, or 0x7FFF.
    const int Count = Abi >= 5 ? 16 : Abi >= 3 ? 15 : Abi >= 2 ? 14 : 13;
    return (1ull << Count) - 1;
}
constexpr std::uint64_t NetBindTcp = 1ull << 0;
constexpr std::uint64_t NetConnectTcp = 1ull << 1;
constexpr std::uint64_t ScopeAbstractUnixSocket = 1ull << 0;
constexpr std::uint64_t ScopeSignal = 1ull << 1;

long LandlockCreateRuleset(const TRulesetAttributes* Attributes, std::size_t Size,
                           std::uint32_t Flags) {
    return ::syscall(SYS_landlock_create_ruleset, Attributes, Size, Flags);
}
long LandlockAddRule(int Ruleset, int Type, const void* Rule) {
    return ::syscall(SYS_landlock_add_rule, Ruleset, Type, Rule, 0);
}
long LandlockRestrictSelf(int Ruleset) {
    return ::syscall(SYS_landlock_restrict_self, Ruleset, 0);
}

// Lets the process read beneath Path (a folder) or Path itself (a file); a path that is not
// there is left out.
void AllowReading(int Ruleset, const std::string& Path) {
    // O_PATH only names the place in the file system, which is all a rule needs, so the file need
    // not be readable here.
    const int Fd = ::open(Path.c_str(), O_PATH | O_CLOEXEC);
    if (Fd < 0) {
        return;
    }
    struct stat Status = {};
    if (::fstat(Fd, &Status) == 0) {
        // The right to list a folder is left out for a file, since the kernel rejects a rule that
        // gives a file a folder's right.
        const TPathRule Rule{S_ISDIR(Status.st_mode) ? FsReadFile | FsReadDir : FsReadFile, Fd};
        LandlockAddRule(Ruleset, RulePathBeneath, &Rule);
    }
    ::close(Fd);
}

const char* Variable(char** Environment, std::string_view Name) {
    for (char** Entry = Environment; Entry != nullptr && *Entry != nullptr; ++Entry) {
        const std::string_view Text(*Entry);
        // The '=' must follow at once, so "SSL_CERT_DIR" does not match an entry
        // "SSL_CERT_DIRS=/a". The result points into the environment itself and is not a copy.
        if (Text.size() > Name.size() && Text.starts_with(Name) && Text[Name.size()] == '=') {
            return *Entry + Name.size() + 1;
        }
    }
    return nullptr;
}

}  // namespace

TConfinement ConfineProcess(const std::vector<std::uint16_t>& Ports,
                            const std::vector<std::string>& ReadablePaths) {
    TConfinement Done;
    Done.NoNewPrivileges = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
    // With no attributes and this flag the call makes no ruleset: it returns the version, or a
    // negative value where Landlock is absent or switched off.
    const long Abi = LandlockCreateRuleset(nullptr, 0, CreateRulesetVersion);
    if (Abi <= 0 || !Done.NoNewPrivileges) {
        return Done;
    }
    TRulesetAttributes Attributes{FileSystemRights(static_cast<int>(Abi)), 0, 0};
    // Size counts just the fields this version has: 8 bytes up to version 3, 16 for versions 4 and
    // 5, 24 from version 6.
    std::size_t Size = sizeof Attributes.HandledFileSystem;
    if (Abi >= 4) {
        // A handled right is denied unless a rule grants it. The port rules below grant connecting
        // alone, so binding is denied for every port.
        Attributes.HandledNetwork = NetBindTcp | NetConnectTcp;
        Size += sizeof Attributes.HandledNetwork;
    }
    if (Abi >= 6) {
        Attributes.Scoped = ScopeAbstractUnixSocket | ScopeSignal;
        Size += sizeof Attributes.Scoped;
    }
    const long Ruleset = LandlockCreateRuleset(&Attributes, Size, 0);
    if (Ruleset < 0) {
        return Done;
    }
    const int RulesetFd = static_cast<int>(Ruleset);
    for (const std::string& Path : ReadablePaths) {
        AllowReading(RulesetFd, Path);
    }
    bool PortsAllowed = true;
    if (Abi >= 4) {
        for (const std::uint16_t Port : Ports) {
            const TPortRule Rule{NetConnectTcp, Port};
            // The call stands left of && so that each port is still tried after one has failed.
            PortsAllowed = LandlockAddRule(RulesetFd, RuleNetPort, &Rule) == 0 && PortsAllowed;
        }
    }
    // Nothing executed at all: the helper runs no program.
    static_assert((FsExecute & (FsReadFile | FsReadDir)) == 0);
    // If a port could not be allowed, nothing is applied, as the ruleset would then block a
    // connection the caller needs. Once applied it cannot be undone, and it binds the calling
    // thread and what that thread starts later, so threads already running are not covered.
    const bool Restricted = PortsAllowed && LandlockRestrictSelf(RulesetFd) == 0;
    ::close(RulesetFd);
    if (Restricted) {
        Done.LandlockAbi = static_cast<int>(Abi);
        Done.FileSystem = true;
        Done.Network = Abi >= 4;
        Done.OutsideScoped = Abi >= 6;
    }
    return Done;
}

std::vector<std::string> FetchReadablePaths(char** Environment) {
    std::vector<std::string> Paths = {"/etc", "/usr", "/lib", "/lib64", "/run", "/proc/self"};
    for (const char* Name : {"SSL_CERT_FILE", "OPENSSL_CONF"}) {
        if (const char* Value = Variable(Environment, Name); Value != nullptr && *Value != 0) {
            Paths.emplace_back(Value);
        }
    }
    if (const char* Value = Variable(Environment, "SSL_CERT_DIR"); Value != nullptr) {
        std::string_view Folders(Value);
        while (!Folders.empty()) {
            const std::size_t Colon = Folders.find(':');
            // Empty entries are skipped: "/a::/b" gives "/a" and "/b". Without a further colon,
            // substr takes the whole rest and the loop ends.
            if (Colon != 0) {
                Paths.emplace_back(Folders.substr(0, Colon));
            }
            Folders.remove_prefix(Colon == std::string_view::npos ? Folders.size() : Colon + 1);
        }
    }
    return Paths;
}
