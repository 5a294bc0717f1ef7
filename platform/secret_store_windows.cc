// The Credential Manager: one generic credential per secret, for the
// signed-in user, kept by Windows and never in a file of ours.
#include <windows.h>

#include <wincred.h>

#include <memory>
#include <string>

#include "platform/codepage.h"
#include "platform/library_versions.h"
#include "platform/secret_store.h"

namespace platform {
namespace {

// One credential holds at most this many bytes; a longer secret goes into
// numbered parts after the first, read until one is missing.
constexpr std::size_t kPartBytes = CRED_MAX_CREDENTIAL_BLOB_SIZE;
constexpr int kMaxParts = 64;

std::wstring wide(std::string_view utf8) {
  const std::u16string text = wideFromUtf8(utf8);
  return std::wstring(text.begin(), text.end());
}

// The program's own prefix, so that the Credential Manager shows whose
// entries they are and no other program's are touched.
std::wstring targetName(std::string_view key, int part) {
  std::wstring name = L"Fotoloom/" + wide(key);
  if (part > 0)
    name += L"/part" + std::to_wstring(part);
  return name;
}

struct CredentialFree {
  void operator()(PCREDENTIALW credential) const { ::CredFree(credential); }
};
using CredentialPtr = std::unique_ptr<CREDENTIALW, CredentialFree>;

enum class Read { found, missing, failed };

Read readPart(std::string_view key, int part, std::string &value) {
  PCREDENTIALW raw = nullptr;
  if (!::CredReadW(targetName(key, part).c_str(), CRED_TYPE_GENERIC, 0, &raw))
    return GetLastError() == ERROR_NOT_FOUND ? Read::missing : Read::failed;
  const CredentialPtr credential(raw);
  value.append(reinterpret_cast<const char *>(credential->CredentialBlob),
               credential->CredentialBlobSize);
  return Read::found;
}

bool writePart(std::string_view key, int part, std::string_view label,
               std::string_view bytes) {
  std::wstring name = targetName(key, part);
  std::wstring comment = wide(label);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = name.data();
  credential.Comment = comment.data();
  credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
  credential.CredentialBlob =
      reinterpret_cast<LPBYTE>(const_cast<char *>(bytes.data()));
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  return ::CredWriteW(&credential, 0) != 0;
}

// Deletes parts from `first` on until one is missing.
SecretOutcome deleteParts(std::string_view key, int first) {
  for (int part = first; part < kMaxParts; ++part) {
    if (!::CredDeleteW(targetName(key, part).c_str(), CRED_TYPE_GENERIC, 0))
      return GetLastError() == ERROR_NOT_FOUND ? SecretOutcome::done
                                               : SecretOutcome::unavailable;
  }
  return SecretOutcome::done;
}

} // namespace

SecretOutcome storeSecret(std::string_view key, std::string_view label,
                          std::string_view value) {
  const std::size_t parts =
      value.empty() ? 1 : (value.size() + kPartBytes - 1) / kPartBytes;
  if (parts > kMaxParts)
    return SecretOutcome::unavailable;
  // The first part last, so that a reader never sees a new first part
  // before the rest it needs.
  for (std::size_t part = parts; part-- > 0;) {
    if (!writePart(key, static_cast<int>(part), label,
                   value.substr(part * kPartBytes, kPartBytes)))
      return SecretOutcome::unavailable;
  }
  return deleteParts(key, static_cast<int>(parts));
}

SecretLookup lookupSecret(std::string_view key) {
  SecretLookup lookup;
  switch (readPart(key, 0, lookup.value)) {
  case Read::missing:
    lookup.outcome = SecretOutcome::notFound;
    return lookup;
  case Read::failed:
    lookup.value.clear();
    lookup.outcome = SecretOutcome::unavailable;
    return lookup;
  case Read::found:
    break;
  }
  for (int part = 1; part < kMaxParts; ++part) {
    const Read read = readPart(key, part, lookup.value);
    if (read == Read::missing)
      break;
    if (read == Read::failed) {
      lookup.value.clear();
      lookup.outcome = SecretOutcome::unavailable;
      return lookup;
    }
  }
  lookup.outcome = SecretOutcome::done;
  return lookup;
}

SecretOutcome deleteSecret(std::string_view key) { return deleteParts(key, 0); }

} // namespace platform

namespace platform {

std::string secretStoreVersion() { return "Credential Manager (Windows)"; }

} // namespace platform
