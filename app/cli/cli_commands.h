// The command line's commands over the service's cores: each signs in,
// analyses or downloads itself, shows what happens in the terminal and
// answers the process's exit code.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "app/cli/cli_arguments.h"
#include "app/cli/cli_texts.h"
#include "work/pacer.h"

namespace fotoloom::cli {

// The exit codes, for scripts and schedulers.
enum ExitCode : int {
  kAllSaved = 0,      // every photo saved or already there (or nothing to do)
  kSomeFailed = 1,    // some photos failed; they are listed on stderr
  kBadUsage = 2,      // unknown command or option, missing or bad value
  kNotSignedIn = 3,   // no saved session, no secret store, or it has died
  kNetworkFailure = 4 // the service could not be reached or answered nothing
};

// Where the command writes: results and progress to `out`, errors one line
// each to `err`; `terminal` when `out` is a terminal (a progress bar rather
// than lines).
struct Streams {
  std::FILE *out;
  std::FILE *err;
  bool terminal;
  Language language;
  Verbosity verbosity = Verbosity::normal;
};

// Reads the words after the program's name and runs the command; its
// pauses, waits and the progress's clock come from `pacer`.
// Threads: one thread; a download starts a pool of its own.
int runCommandLine(std::span<const std::string_view> words,
                   const Streams &streams, Pacer &pacer);

int runLogin(const Streams &streams, Pacer &pacer);
int runLogout(const Streams &streams);
int runAlbums(const Arguments &arguments, const Streams &streams, Pacer &pacer);
// `arguments` as mergeSettings left them: dest and size set.
int runDownload(const Arguments &arguments, const Streams &streams,
                Pacer &pacer);
// Downloads --all and --liked of each of `profiles` in turn; the exit code
// of the worst.
int runBackup(const Arguments &arguments, std::span<const std::string> profiles,
              const Streams &streams, Pacer &pacer);
int runVerify(const Arguments &arguments, const Streams &streams, Pacer &pacer);

} // namespace fotoloom::cli
