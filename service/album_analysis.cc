#include "service/album_analysis.h"

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "service/album_addresses.h"
#include "service/album_list_paging.h"
#include "service/download_plan.h"
#include "service/extract_between.h"
#include "service/fetch_policy.h"
#include "service/json_wide_text.h"
#include "service/path_component.h"
#include "service/request_log.h"
#include "service/service_hosts.h"

namespace fotoloom {
namespace {

// Whether a reply came from the login host: the session was sent to sign
// in again.
bool atLoginHost(const PageReply &reply) {
  return loggedAddress(reply.address).host == loginHost();
}

// One analysis; its steps answer false when they have set how it ended.
class Analysis {
public:
  Analysis(const AnalysisRequest &request, ServiceClient &client,
           AnalysisObserver &observer)
      : request_(request), client_(client), observer_(observer) {}

  AnalysisOutcome run();

private:
  PageReply get(RequestKind kind, const std::string &address,
                const std::string *cookies) {
    return client_.fetchPage(kind, address, cookies, [this](DWORD remaining) {
      observer_.onThrottleWait(remaining);
    });
  }
  bool ended(AnalysisEnd end) {
    outcome_.end = end;
    return false;
  }
  bool networkFault(std::string_view address, const FetchResult &result) {
    outcome_.faultHost = loggedAddress(address).host;
    outcome_.faultTry = result.last;
    return ended(AnalysisEnd::networkFault);
  }
  bool readProfile();
  bool readAlbumList();
  bool readLikes();
  // A reply of the album host as JSON.
  bool albumHostJson(const std::string &address, JsonDocument &json);
  void listRows();

  const AnalysisRequest &request_;
  ServiceClient &client_;
  AnalysisObserver &observer_;
  AnalysisOutcome outcome_;
};

bool Analysis::albumHostJson(const std::string &address, JsonDocument &json) {
  const PageReply reply =
      get(RequestKind::albumPage, address, &request_.cookies);
  if (atLoginHost(reply)) {
    return ended(AnalysisEnd::sessionGone);
  }
  if (!reply.result.succeeded) {
    return networkFault(address, reply.result);
  }
  // A sign-in page or anything else that is not JSON: the session is gone.
  if (!json.parse(reply.text(), true)) {
    return ended(AnalysisEnd::sessionGone);
  }
  return true;
}

bool Analysis::readProfile() {
  const ProfileRequest profile = profileRequest(request_.profile);
  const PageReply page = get(RequestKind::sitePage, profile.address,
                             profile.withCookies ? &request_.cookies : nullptr);
  if (atLoginHost(page)) {
    return ended(AnalysisEnd::sessionGone);
  }
  if (!page.result.succeeded) {
    return page.result.verdict == Verdict::permanent
               ? ended(AnalysisEnd::userNotFound)
               : networkFault(profile.address, page.result);
  }
  const std::string text = page.textFromUtf8();
  outcome_.ownerUid = extractBetween(text, "$CONFIG['oid']='", "'");
  outcome_.ownerNick = extractBetween(text, "$CONFIG['onick']='", "'");
  outcome_.ownerNickW =
      extractBetweenW(page.textW(), u"$CONFIG['onick']='", u"'");
  return !outcome_.ownerUid.empty() || ended(AnalysisEnd::userNotFound);
}

bool Analysis::readAlbumList() {
  AlbumListPaging paging;
  while (const int next = paging.nextPage()) {
    JsonDocument reply;
    if (!albumHostJson(albumListAddress(outcome_.ownerUid, next), reply)) {
      return false;
    }
    // The first page must list; a reply without a list is an error reply.
    if (next == 1 && !reply.has("data.album_list")) {
      return ended(reply.getString("code") == "100010"
                       ? AnalysisEnd::userNotFound
                       : AnalysisEnd::sessionGone);
    }
    paging.addPage(reply);
  }
  outcome_.albumList = paging.albums();
  return true;
}

bool Analysis::readLikes() {
  JsonDocument likes;
  if (!albumHostJson(likesPageAddress(outcome_.ownerUid, 1), likes)) {
    return false;
  }
  if (!likes.has("data")) {
    return ended(AnalysisEnd::sessionGone);
  }
  outcome_.likes = std::move(likes);
  return true;
}

void Analysis::listRows() {
  const JsonDocument &list = outcome_.albumList;
  const int count = list.getCount("data.album_list");
  for (int i = 0; i < count; ++i) {
    const std::string album = "data.album_list.[" + std::to_string(i) + "]";
    outcome_.albums.push_back({wideStringAt(list, album + ".caption"),
                               list.getInteger(album + ".count.photos"),
                               list.getString(album + ".created_at")});
  }
  outcome_.liked = {std::u16string(kLikedPhotosName),
                    outcome_.likes.getInteger("data.total"), "-"};
  outcome_.folderNames = albumFolderNames(list);
}

AnalysisOutcome Analysis::run() {
  if (readProfile() && readAlbumList() && readLikes()) {
    outcome_.end = AnalysisEnd::listed;
    outcome_.ownerFolder =
        request_.baseFolder + u"\\" + toPathComponentW(outcome_.ownerNickW);
    CreateDirectoryW(outcome_.ownerFolder.c_str(), nullptr);
    listRows();
  }
  return std::move(outcome_);
}

} // namespace

AnalysisOutcome analyseProfile(const AnalysisRequest &request,
                               ServiceClient &client,
                               AnalysisObserver &observer) {
  return Analysis(request, client, observer).run();
}

} // namespace fotoloom
