#pragma once

#include <string>

// What the user reads when the library does not accept the server's certificate: which
// certificate of the chain the failure is about, and why, in the user's terms.

struct ssl_st;

// Where the library's chain check failed: the depth of the certificate it stopped at (0 for
// the server's own) and whether that was the chain's last, the trusted authority's own.
struct TVerifyFailure {
    int Depth = -1;
    bool AtAuthority = false;
};

// Has the library's chain check on Session note in Failure where it first fails, its verdict
// kept as it is; Failure must live until ForgetVerifyFailure. False if the library cannot.
bool NoteVerifyFailure(ssl_st* Session, TVerifyFailure* Failure);
void ForgetVerifyFailure(ssl_st* Session);

// The message for the verify result Result (an X509_V_ERR_ value) of the handshake with
// Host.
std::string CertificateMessage(ssl_st* Session, long Result, const TVerifyFailure& Failure,
                               const std::string& Host);
