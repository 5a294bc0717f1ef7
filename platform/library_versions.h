// The versions of the libraries that the layer stands on, for a program's
// --version and bug reports.
//
// Threads: any thread.
#pragma once

#include <string>

namespace platform {

// Linux: "libcurl 8.11.1, OpenSSL 3.4.0 22 Oct 2024", both as loaded.
// Windows: the system's WinHTTP, which has no version of its own.
std::string httpLibraryVersions();

// Linux: "libsecret 0.21.4", the version built against (the library tells
// none at run time). Windows: the system's Credential Manager.
std::string secretStoreVersion();

} // namespace platform
