// SHA-256 and random bytes from the system's own cryptography (CNG), so that the Windows
// build carries no TLS or cryptography library of its own.
#include <windows.h>
// The system headers below build on the types of windows.h.
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "platform/random_bytes.hpp"
#include "platform/windows/win_text.hpp"
#include "util/sha256.hpp"

namespace pm {

namespace {
// Opens the provider on the first call and keeps it for the life of the process. A failed open is
// kept too: later calls return the same null handle, with no second try.
BCRYPT_ALG_HANDLE sha256_algorithm() {
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(
            ::BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      return BCRYPT_ALG_HANDLE{};
    }
    return opened;
  }();
  return algorithm;
}
}  // namespace

struct Sha256::Context {
  BCRYPT_HASH_HANDLE hash = nullptr;
  Context() { start(); }
  ~Context() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
  }
  // Overwrites `hash` without destroying it, so an earlier hash must already be released, as
  // finish() does.
  void start() {
    const BCRYPT_ALG_HANDLE algorithm = sha256_algorithm();
    if (algorithm == nullptr ||
        !BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
      throw std::runtime_error("SHA-256 is not available");
    }
  }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;
// A moved-from object holds no context, so it may only be destroyed or assigned to.
Sha256::Sha256(Sha256&& other) noexcept = default;
Sha256& Sha256::operator=(Sha256&& other) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
  const auto* at = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // CNG takes a 32-bit length, so larger input goes in pieces of at most 1 GiB: 2.5 GiB is
    // hashed as 1, 1 and 0.5.
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
    ::BCryptHashData(context_->hash, const_cast<PUCHAR>(at), piece, 0);
    at += piece;
    size -= piece;
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  ::BCryptFinishHash(context_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
  ::BCryptDestroyHash(context_->hash);
  // Cleared before start(), which may throw: the destructor would otherwise destroy the same hash
  // twice.
  context_->hash = nullptr;
  context_->start();
  return digest;
}

// The null algorithm handle is valid only together with BCRYPT_USE_SYSTEM_PREFERRED_RNG.
bool fill_random_bytes(void* data, std::size_t size) {
  return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, static_cast<PUCHAR>(data),
                                          static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace pm
