#pragma once

struct ssl_ctx_st;

// The CAs a TLS context trusts: the system's, or what OpenSSL's SSL_CERT_DIR and SSL_CERT_FILE
// variables name, read as a chain needs them. Every link of the chain is looked up in the
// trusted CAs before a certificate the server sent is taken as its issuer. Only regular
// files are read, without ever waiting on one: a pipe, a device or a file larger than
// MaxTrustFileBytes counts as missing. False when the library cannot set the store up.
bool TrustSystemCas(ssl_ctx_st* Context);
