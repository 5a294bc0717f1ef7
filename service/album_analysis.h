// The analysis of a profile into its album list, as a core that any front
// end drives: the owner's id and nickname from the profile page, the name
// of the owner's folder, the album list and the first page of the liked photos,
// or why they could not be had.
//
// Threads: one analysis on one thread; the observer is called on that
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"
#include "service/service_client.h"
#include "json/json_document.h"

namespace fotoloom {

// What an analysis starts from.
struct AnalysisRequest {
  std::string profile;       // the address or text the user typed, program text
  std::string cookies;       // the session, program text
  std::u16string baseFolder; // where the owner's folder goes (a wide program
                             // path)
};

// One row of the album list: an album, or the liked photos.
struct AlbumRow {
  std::u16string name;
  std::int64_t photos = 0; // as the list claims it
  std::string created;     // program text; "-" for the liked photos
};

enum class AnalysisEnd {
  listed,       // the albums and the liked photos are there
  sessionGone,  // the service answered with its sign-in (a redirect to the
                // login host, or the album host's code 100001)
  userNotFound, // the address names no profile
  networkFault, // no usable answer from faultHost after its tries, or a
                // reply that cannot be read
};

struct AnalysisOutcome {
  AnalysisEnd end = AnalysisEnd::networkFault;
  std::string faultHost;   // networkFault: the host that failed
  AttemptOutcome faultTry; // networkFault: its last try

  // From the profile page, whenever it came.
  std::string ownerUid;      // digits; empty when the page named none
  std::string ownerNick;     // program text ("?" where the code page lacks)
  std::u16string ownerNickW; // whole

  // When listed.
  std::u16string ownerFolder; // baseFolder + "\" + the nickname made safe;
                              // not created here (a download makes it)
  JsonDocument albumList;     // every page of the list as one reply
  JsonDocument likes;         // the first page of the liked photos
  std::vector<AlbumRow> albums;
  AlbumRow liked;
  // The folder name of each album, then of the liked photos, in the
  // owner's folder (albumFolderNames): one of its own for every row.
  std::vector<std::u16string> folderNames;
};

// What an analysis reports as it goes.
class AnalysisObserver {
public:
  virtual ~AnalysisObserver() = default;
  // A request waits at a throttle gate, `remainingMs` to go.
  virtual void onThrottleWait(DWORD /*remainingMs*/) {}
};

AnalysisOutcome analyseProfile(const AnalysisRequest &request,
                               ServiceClient &client,
                               AnalysisObserver &observer);

} // namespace fotoloom
