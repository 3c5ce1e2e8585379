#include "http/TlsTrust.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/HttpLimits.h"

namespace {

// Where the trusted CAs are, as OpenSSL's default paths name them. The hashed folders give
// the few CAs a look-up names (the file "<hash of the name>.0", ".1", ...); the bundle file is
// parsed whole, tens of milliseconds for a system's hundred-odd CAs, so it is read once, and
// only when the folders do not already give the chain a trusted end.
struct TTrustSources {
    std::vector<std::string> Folders;
    std::string Bundle;  // empty: none
    bool BundleRead = false;
    // For each folder (by its index) and name hash looked up in it, the first suffix not
    // found yet: a file added under it later is still found, and none is read twice.
    std::map<std::pair<std::size_t, unsigned long>, int> NextSuffix;
};

void FreeSources(void*, void* Sources, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<TTrustSources*>(Sources);
}

int SourcesIndex() {
    static const int Index = X509_STORE_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeSources);
    return Index;
}

TTrustSources& SourcesOf(X509_STORE_CTX* Verifying) {
    return *static_cast<TTrustSources*>(
        X509_STORE_get_ex_data(X509_STORE_CTX_get0_store(Verifying), SourcesIndex()));
}

// The value of OpenSSL's variable Name, or Default where it is unset; like the library, a
// set-user-ID program ignores the variable.
std::string PathSetting(const char* Name, const char* Default) {
    const char* Value = ::secure_getenv(Name);
    return Value != nullptr ? Value : Default;
}

// The whole file at Path, or nullopt where it is not a regular file (a pipe or a device
// would hold the refresh on open or read), cannot be read at once, or is larger than any
// store of CAs.
std::optional<std::string> ReadTrustFile(const std::string& Path) {
    struct stat Seen = {};
    if (::stat(Path.c_str(), &Seen) != 0 || !S_ISREG(Seen.st_mode)) {
        return std::nullopt;
    }
    // Checked again on what was opened: the name may have been replaced in between.
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> Bytes;
    if (::fstat(Fd, &Seen) == 0 && S_ISREG(Seen.st_mode)) {
        Bytes.emplace();
        char Buffer[16 * 1024];
        for (;;) {
            const ssize_t Got = ::read(Fd, Buffer, sizeof Buffer);
            if (Got < 0 && errno == EINTR) {
                continue;
            }
            if (Got < 0 || Bytes->size() + static_cast<std::size_t>(Got) > MaxTrustFileBytes) {
                Bytes.reset();
                break;
            }
            if (Got == 0) {
                break;
            }
            Bytes->append(Buffer, static_cast<std::size_t>(Got));
        }
    }
    ::close(Fd);
    return Bytes;
}

// Adds the certificates of the PEM file at Path to Store; a file that is missing, refused or
// holds none adds nothing, and the verification then says what it misses.
void AddCertificatesFrom(X509_STORE* Store, const std::string& Path) {
    const std::optional<std::string> Bytes = ReadTrustFile(Path);
    if (!Bytes || Bytes->empty()) {
        return;
    }
    ERR_set_mark();
    BIO* In = BIO_new_mem_buf(Bytes->data(), static_cast<int>(Bytes->size()));
    STACK_OF(X509_INFO)* Read =
        In != nullptr ? PEM_X509_INFO_read_bio(In, nullptr, nullptr, nullptr) : nullptr;
    for (int Index = 0; Index < sk_X509_INFO_num(Read); ++Index) {
        X509* Certificate = sk_X509_INFO_value(Read, Index)->x509;
        if (Certificate != nullptr) {
            X509_STORE_add_cert(Store, Certificate);  // a copy already there is kept as it is
        }
    }
    sk_X509_INFO_pop_free(Read, X509_INFO_free);
    BIO_free(In);
    ERR_pop_to_mark();
}

// Reads the folders' files for CAs named Name that were not read before. In each folder the
// files of one hash are numbered from 0 without gaps.
void ReadFoldersFor(X509_STORE_CTX* Verifying, const X509_NAME* Name) {
    TTrustSources& Sources = SourcesOf(Verifying);
    int Computed = 0;
    const unsigned long Hash = X509_NAME_hash_ex(Name, nullptr, nullptr, &Computed);
    if (Computed != 1) {
        return;
    }
    for (std::size_t Index = 0; Index < Sources.Folders.size(); ++Index) {
        for (int& Suffix = Sources.NextSuffix[{Index, Hash}];; ++Suffix) {
            char File[32];
            std::snprintf(File, sizeof File, "/%08lx.%d", Hash, Suffix);
            const std::string Path = Sources.Folders[Index] + File;
            struct stat Seen = {};
            if (::stat(Path.c_str(), &Seen) != 0) {
                break;
            }
            AddCertificatesFrom(X509_STORE_CTX_get0_store(Verifying), Path);
        }
    }
}

void ReadBundle(X509_STORE_CTX* Verifying) {
    TTrustSources& Sources = SourcesOf(Verifying);
    Sources.BundleRead = true;
    if (!Sources.Bundle.empty()) {
        AddCertificatesFrom(X509_STORE_CTX_get0_store(Verifying), Sources.Bundle);
    }
}

// A trusted issuer of Certificate from what has been read so far, with the folders' CAs of
// its issuer's name: 1 and the issuer (a reference the caller owns), or 0.
int TrustedIssuerRead(X509** Issuer, X509_STORE_CTX* Verifying, X509* Certificate) {
    ReadFoldersFor(Verifying, X509_get_issuer_name(Certificate));
    return X509_STORE_CTX_get1_issuer(Issuer, Verifying, Certificate) == 1 ? 1 : 0;
}

// Calls Each with every certificate the server sent that issued Certificate, until it
// returns true; true then.
template <typename Visit>
bool AnySentIssuer(X509_STORE_CTX* Verifying, X509* Certificate, Visit Each) {
    STACK_OF(X509)* Sent = X509_STORE_CTX_get0_untrusted(Verifying);
    for (int Index = 0; Index < sk_X509_num(Sent); ++Index) {
        X509* Candidate = sk_X509_value(Sent, Index);
        if (X509_cmp(Candidate, Certificate) != 0 &&
            X509_check_issued(Candidate, Certificate) == X509_V_OK && Each(Candidate)) {
            return true;
        }
    }
    return false;
}

// Whether the certificates the server sent lead from Certificate to a CA already read. Each
// is looked at once (Seen), so certificates that issue one another cannot make the search
// grow past the number the server sent.
bool SentChainEndsInTrust(X509_STORE_CTX* Verifying, X509* Certificate, std::set<X509*>& Seen) {
    if (!Seen.insert(Certificate).second) {
        return false;
    }
    X509* Issuer = nullptr;
    if (TrustedIssuerRead(&Issuer, Verifying, Certificate) == 1) {
        X509_free(Issuer);
        return true;
    }
    return AnySentIssuer(Verifying, Certificate,
                         [&](X509* Sent) { return SentChainEndsInTrust(Verifying, Sent, Seen); });
}

// The library asks the trusted store for every link first and goes on with the server's
// certificate when the store has none. The store is asked whole: the bundle is read first
// unless the server's own certificates reach a CA of the folders, so that a cross-signed
// intermediate the server sends (a trusted CA's name and key, signed by another CA) is
// never taken over the trusted CA of that name in the bundle.
int IssuerFromTrust(X509** Issuer, X509_STORE_CTX* Verifying, X509* Certificate) {
    if (TrustedIssuerRead(Issuer, Verifying, Certificate) == 1) {
        return 1;
    }
    if (SourcesOf(Verifying).BundleRead) {
        return 0;
    }
    std::set<X509*> Seen{Certificate};
    if (AnySentIssuer(Verifying, Certificate,
                      [&](X509* Sent) { return SentChainEndsInTrust(Verifying, Sent, Seen); })) {
        return 0;
    }
    ReadBundle(Verifying);
    return TrustedIssuerRead(Issuer, Verifying, Certificate);
}

}  // namespace

bool TrustSystemCas(ssl_ctx_st* Context) {
    auto* Sources = new TTrustSources;
    // A folder variable that is set but empty names no folder, as in the library's own
    // default paths; the bundle then answers.
    const std::string Folders =
        PathSetting(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    for (std::string_view Left = Folders; !Left.empty();) {
        const std::size_t Colon = Left.find(':');
        if (Colon != 0) {
            Sources->Folders.emplace_back(Left.substr(0, Colon));
        }
        Left.remove_prefix(Colon == std::string_view::npos ? Left.size() : Colon + 1);
    }
    Sources->Bundle = PathSetting(X509_get_default_cert_file_env(), X509_get_default_cert_file());
    X509_STORE* Store = SSL_CTX_get_cert_store(Context);
    if (X509_STORE_set_ex_data(Store, SourcesIndex(), Sources) != 1) {
        delete Sources;
        return false;
    }
    X509_STORE_set_get_issuer(Store, IssuerFromTrust);
    return true;
}
