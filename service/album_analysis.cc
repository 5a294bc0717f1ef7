#include "service/album_analysis.h"

#include "platform/codepage.h"
#include "platform/winhttp.h"
#include "service/album_addresses.h"
#include "service/album_list_paging.h"
#include "service/download_plan.h"
#include "service/extract_between.h"
#include "service/fetch_policy.h"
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

// The album host's own answer to a request without a valid session.
bool signInAsked(const JsonDocument &reply) {
  return reply.getString("code") == "100001";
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
  // A reply that came whole but cannot be read (HTML, JSON cut short): the
  // host gave no usable answer, whatever the session.
  bool unreadable(std::string_view address) {
    FetchResult result;
    result.last.error = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    return networkFault(address, result);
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
  if (!json.parse(reply.text(), true)) {
    return unreadable(address);
  }
  return !signInAsked(json) || ended(AnalysisEnd::sessionGone);
}

bool Analysis::readProfile() {
  const std::optional<std::string> address = profileAddress(request_.profile);
  if (!address) {
    return ended(AnalysisEnd::userNotFound);
  }
  const PageReply page =
      get(RequestKind::sitePage, *address, &request_.cookies);
  if (atLoginHost(page)) {
    return ended(AnalysisEnd::sessionGone);
  }
  if (!page.result.succeeded) {
    return page.result.verdict == Verdict::permanent
               ? ended(AnalysisEnd::userNotFound)
               : networkFault(*address, page.result);
  }
  // A redirect may end on another site: its page names no owner here.
  if (!profileAddress(page.address)) {
    return ended(AnalysisEnd::userNotFound);
  }
  const std::string text = page.textFromUtf8();
  outcome_.ownerUid = extractBetween(text, "$CONFIG['oid']='", "'");
  outcome_.ownerNick = extractBetween(text, "$CONFIG['onick']='", "'");
  outcome_.ownerNickW =
      extractBetweenW(page.textW(), u"$CONFIG['onick']='", u"'");
  // The id goes into the album host's queries with the session: anything
  // but digits is no owner of this service.
  if (!isUserId(outcome_.ownerUid)) {
    outcome_.ownerUid.clear();
    return ended(AnalysisEnd::userNotFound);
  }
  return true;
}

bool Analysis::readAlbumList() {
  AlbumListPaging paging;
  while (const int next = paging.nextPage()) {
    JsonDocument reply;
    const std::string address = albumListAddress(outcome_.ownerUid, next);
    if (!albumHostJson(address, reply)) {
      return false;
    }
    // The first page must list; a reply without a list is an error reply.
    if (next == 1 && !reply.has("data.album_list")) {
      return reply.getString("code") == "100010"
                 ? ended(AnalysisEnd::userNotFound)
                 : unreadable(address);
    }
    paging.addPage(std::move(reply));
  }
  outcome_.albumList = paging.albums();
  return true;
}

bool Analysis::readLikes() {
  JsonDocument likes;
  const std::string address = likesPageAddress(outcome_.ownerUid, 1);
  if (!albumHostJson(address, likes)) {
    return false;
  }
  if (!likes.has("data")) {
    return unreadable(address);
  }
  outcome_.likes = std::move(likes);
  return true;
}

void Analysis::listRows() {
  std::vector<ListedAlbum> listed = listedAlbums(outcome_.albumList);
  outcome_.albums.reserve(listed.size());
  for (ListedAlbum &album : listed) {
    outcome_.albums.push_back(
        {std::move(album.caption), album.photos, std::move(album.created)});
  }
  outcome_.liked = {std::u16string(kLikedPhotosName),
                    outcome_.likes.getInteger("data.total"), "-"};
  outcome_.folderNames = albumFolderNames(outcome_.albumList);
}

AnalysisOutcome Analysis::run() {
  if (readProfile() && readAlbumList() && readLikes()) {
    outcome_.end = AnalysisEnd::listed;
    // Only named: the download that first writes there makes it.
    outcome_.ownerFolder =
        request_.baseFolder + u"\\" + toPathComponentW(outcome_.ownerNickW);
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
