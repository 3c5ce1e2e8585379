/*
 * Notes where OpenSSL's chain check first fails and turns the verify result into a sentence for
 * the user. NoteVerifyFailure hangs the caller's record on the session and installs a callback;
 * the callback fills the record while the chain is checked, and CertificateMessage later reads it
 * beside the result code. Setter, callback and ForgetVerifyFailure reach the record through one
 * shared index.
 */
#include "http/TlsCertificate.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace {

// The static reserves the index on the first call and hands out the same one afterwards; with a
// new index per call the callback would look in a slot nobody filled.
int VerifyFailureIndex() {
    static const int Index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return Index;
}

// The library's verdict is kept as it is; only where it failed is noted.
int NoteFailure(int Verified, X509_STORE_CTX* Store) {
    if (Verified == 1) {
        return 1;
    }
    // The callback is given no pointer of the caller's, so it goes from the store context to the
    // session being verified, and from there to the record.
    const auto* Session = static_cast<const SSL*>(
        X509_STORE_CTX_get_ex_data(Store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* Failure =
        Session != nullptr
            ? static_cast<TVerifyFailure*>(SSL_get_ex_data(Session, VerifyFailureIndex()))
            : nullptr;
    // Depth starts at -1, so only the first failure is kept and a later call cannot overwrite it.
    if (Failure != nullptr && Failure->Depth < 0) {
        Failure->Depth = X509_STORE_CTX_get_error_depth(Store);
        const STACK_OF(X509)* Chain = X509_STORE_CTX_get0_chain(Store);
        // In a chain of three, depth 2 is the authority and depth 1 an intermediate. A lone
        // self-signed certificate has depth 0 and still counts as the server's.
        Failure->AtAuthority =
            Failure->Depth > 0 && Chain != nullptr && Failure->Depth == sk_X509_num(Chain) - 1;
    }
    // Returning 1 here instead would make the library go on as if the certificate had passed.
    return Verified;
}

// Whose certificate of the chain the failure was found in.
std::string CertificateAt(const TVerifyFailure& Failure) {
    // A record still at -1, with no failure noted, is worded as the server's certificate too.
    if (Failure.Depth <= 0) {
        return "The server's certificate";
    }
    return Failure.AtAuthority ? "The certificate authority's own certificate"
                               : "An intermediate certificate of the server's chain";
}

// Whether the server's certificate names Host only in its subject's common name, which the
// host check does not read: it would match if the check fell back to it.
bool NamesHostOnlyInCommonName(ssl_st* Session, const std::string& Host) {
    // The chain and its certificates are borrowed from the session, so nothing is freed here. With
    // flags 0, X509_check_host reads the common name if the certificate has no DNS alternative
    // name.
    STACK_OF(X509)* Sent = SSL_get_peer_cert_chain(Session);
    X509* Own = Sent != nullptr && sk_X509_num(Sent) > 0 ? sk_X509_value(Sent, 0) : nullptr;
    return Own != nullptr && X509_check_host(Own, Host.c_str(), Host.size(), 0, nullptr) == 1;
}

}  // namespace

bool NoteVerifyFailure(ssl_st* Session, TVerifyFailure* Failure) {
    if (SSL_set_ex_data(Session, VerifyFailureIndex(), Failure) != 1) {
        return false;
    }
    SSL_set_verify(Session, SSL_VERIFY_PEER, NoteFailure);
    return true;
}

// The callback stays installed, but finds a null record from then on and just passes the verdict
// along.
void ForgetVerifyFailure(ssl_st* Session) {
    SSL_set_ex_data(Session, VerifyFailureIndex(), nullptr);
}

// What the library found wrong with the server's certificate, in the user's terms.
std::string CertificateMessage(ssl_st* Session, long Result, const TVerifyFailure& Failure,
                               const std::string& Host) {
    switch (Result) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return CertificateAt(Failure) + " has expired.";
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return CertificateAt(Failure) + " is not valid yet.";
        case X509_V_ERR_HOSTNAME_MISMATCH:
            if (NamesHostOnlyInCommonName(Session, Host)) {
                return "The server's certificate names " + Host +
                       " only in its subject's common name, not among its subject alternative "
                       "names.";
            }
            [[fallthrough]];
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return "The server's certificate was issued for another name, not for " + Host + ".";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED:
            return std::string("The server's certificate is not trusted (") +
                   X509_verify_cert_error_string(Result) + ").";
        default:
            return std::string("The server's certificate could not be verified (") +
                   X509_verify_cert_error_string(Result) + ").";
    }
}
