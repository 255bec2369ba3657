#pragma once
// Certificates made at test time for the loopback HTTPS stand-ins.
#include <openssl/types.h>

namespace pm::test {

// A certificate for `key`, valid from an hour ago for a week. Without an issuer it is
// self-signed and marked as an authority; with one it is a server certificate for the
// forge's host name, localhost and 127.0.0.1, signed by the issuer's key.
X509* make_test_certificate(EVP_PKEY* key, const char* common_name, X509* issuer,
                            EVP_PKEY* issuer_key, long serial);

}  // namespace pm::test
