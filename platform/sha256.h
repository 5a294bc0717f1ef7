// SHA-256 of bytes that come in pieces, so that a photo's digest is made as
// it streams to disk, without reading the file again. Over the system's
// own implementation: OpenSSL's EVP on Linux, BCrypt on Windows.
//
// Threads: one thread at a time per object.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

class Sha256 {
public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  ~Sha256();
  Sha256(const Sha256 &) = delete;
  Sha256 &operator=(const Sha256 &) = delete;

  // Adds `bytes` to what is hashed.
  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything added since the start or the last finish,
  // which starts afresh.
  Digest finish();

private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest in lowercase hex, 64 characters.
std::string hexOf(const Sha256::Digest &digest);

} // namespace platform
