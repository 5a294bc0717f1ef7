// Adds a certificate authority (a PEM file) to the local machine's Root
// store, as the test stage does for a fresh Wine prefix, so that WinHTTP
// trusts the test servers. Exit 0 when the store holds it.
//
// Threads: the main thread only.
#include <windows.h>
// wincrypt.h needs windows.h's types first.
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct StoreCloser {
  void operator()(void *store) const {
    CertCloseStore(static_cast<HCERTSTORE>(store), 0);
  }
};
struct ContextFreer {
  void operator()(const CERT_CONTEXT *context) const {
    CertFreeCertificateContext(context);
  }
};

int fail(const char *what) {
  std::fprintf(stderr, "trust_ca: %s (error %lu)\n", what, GetLastError());
  return 1;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  if (argc != 2)
    return fail("usage: trust_ca CA.pem");
  std::ifstream in(argv[1], std::ios::binary);
  const std::string pem{std::istreambuf_iterator<char>(in),
                        std::istreambuf_iterator<char>()};
  DWORD size = 0;
  if (pem.empty() ||
      !CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                            CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                            nullptr))
    return fail("cannot read the certificate");
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                       CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                       nullptr);
  const std::unique_ptr<const CERT_CONTEXT, ContextFreer> certificate(
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size));
  if (!certificate)
    return fail("not a certificate");
  const std::unique_ptr<void, StoreCloser> root(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                    CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root"));
  if (!root)
    return fail("cannot open the Root store");
  if (!CertAddCertificateContextToStore(root.get(), certificate.get(),
                                        CERT_STORE_ADD_REPLACE_EXISTING,
                                        nullptr))
    return fail("cannot add to the Root store");
  return 0;
}
