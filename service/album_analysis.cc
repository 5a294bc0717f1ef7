#include "service/album_analysis.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/app_state.h"
#include "core/main_window.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "service/album_addresses.h"
#include "service/album_list_paging.h"
#include "service/busy_controls.h"
#include "service/extract_between.h"
#include "service/fetch_policy.h"
#include "service/json_wide_text.h"
#include "service/path_component.h"
#include "service/request_log.h"
#include "service/service_client.h"
#include "service/service_hosts.h"
#include "json/json_document.h"

namespace fotoloom {
namespace {

constexpr Control kList = Control::超级列表框1;

// The name goes in its wide form: album names may hold characters that
// code page 936 lacks.
void addRow(MainWindow &window, int number, std::u16string_view name,
            const std::string &photos, const std::string &created) {
  const int row = window.addRow(kList, std::to_string(number));
  window.setCellW(kList, row, 1, name);
  window.setCell(kList, row, 2, photos);
  window.setCell(kList, row, 3, created);
}

std::string status(std::string_view utf8) {
  return platform::programText(utf8);
}

std::string sessionGone() { return status("状态:登录已失效,请重新扫码登录"); }

std::string userNotFound() {
  return status("状态:未找到该用户,请检查微博主页地址");
}

// The status text of a request that got no usable answer: which host, and
// what went wrong.
std::string networkFault(std::string_view address, const FetchResult &result) {
  return status("状态:网络错误,") + loggedAddress(address).host + " " +
         outcomeText(result.last.status, result.last.error);
}

// The first text between `start` and the next `end`, read as
// extractBetween reads program text (a second start marker before the end
// marker begins the piece anew), on the page's own UTF-16.
std::u16string wideBetween(std::u16string_view text, std::u16string_view start,
                           std::u16string_view end) {
  std::size_t from = text.find(start);
  if (from == std::u16string_view::npos) {
    return {};
  }
  from += start.size();
  const std::size_t to = text.find(end, from);
  if (to == std::u16string_view::npos) {
    return {};
  }
  const std::size_t again = text.find(start, from);
  if (again < to) {
    from = again + start.size();
  }
  return from < to ? std::u16string(text.substr(from, to - from))
                   : std::u16string();
}

// Whether a reply came from the login host: the session was sent to sign
// in again.
bool atLoginHost(const PageReply &reply) {
  return loggedAddress(reply.address).host == loginHost();
}

// One analysis, with the failure's status text when it fails.
class Analysis {
public:
  Analysis(const JobContext &job)
      : app_(job.app), window_(job.window),
        client_(job.pacer, job.app.stallLimitMs) {}

  // The status text of the failure, or nothing when the rows are ready.
  std::optional<std::string> run();

private:
  PageReply get(RequestKind kind, const std::string &address,
                const std::string *cookies) {
    return client_.fetchPage(kind, address, cookies, [this](DWORD remaining) {
      window_.setStatusText(0, throttleStatusText(remaining));
    });
  }
  // A reply of the album host as JSON, or the failure's text.
  std::optional<std::string> albumHostJson(const std::string &address,
                                           JsonDocument &json);

  AppState &app_;
  MainWindow &window_;
  ServiceClient client_;
  std::u16string ownerNickW_; // whole, for the folder named after it
};

std::optional<std::string> Analysis::albumHostJson(const std::string &address,
                                                   JsonDocument &json) {
  const PageReply reply =
      get(RequestKind::albumPage, address, &app_.sessionCookies);
  if (atLoginHost(reply)) {
    return sessionGone();
  }
  if (!reply.result.succeeded) {
    return networkFault(address, reply.result);
  }
  // A sign-in page or anything else that is not JSON: the session is gone.
  if (!json.parse(reply.text(), true)) {
    return sessionGone();
  }
  return std::nullopt;
}

std::optional<std::string> Analysis::run() {
  const ProfileRequest profile =
      profileRequest(window_.getText(Control::编辑框1));
  const PageReply page =
      get(RequestKind::sitePage, profile.address,
          profile.withCookies ? &app_.sessionCookies : nullptr);
  if (atLoginHost(page)) {
    return sessionGone();
  }
  if (!page.result.succeeded) {
    return page.result.verdict == Verdict::permanent
               ? userNotFound()
               : networkFault(profile.address, page.result);
  }
  const std::string text = page.textFromUtf8();
  app_.ownerUid = extractBetween(text, "$CONFIG['oid']='", "'");
  app_.ownerNick = extractBetween(text, "$CONFIG['onick']='", "'");
  const auto end = std::find(page.body.begin(), page.body.end(), 0);
  const std::u16string wide = platform::wideFromUtf8(
      std::string_view(reinterpret_cast<const char *>(page.body.data()),
                       static_cast<std::size_t>(end - page.body.begin())));
  ownerNickW_ = wideBetween(wide, u"$CONFIG['onick']='", u"'");
  if (app_.ownerUid.empty()) {
    return userNotFound();
  }

  AlbumListPaging paging;
  while (const int next = paging.nextPage()) {
    JsonDocument reply;
    if (auto failed =
            albumHostJson(albumListAddress(app_.ownerUid, next), reply)) {
      return failed;
    }
    // The first page must list; a reply without a list is an error reply.
    if (next == 1 && !reply.has("data.album_list")) {
      return reply.getString("code") == "100010" ? userNotFound()
                                                 : sessionGone();
    }
    paging.addPage(reply);
  }
  JsonDocument likes;
  if (auto failed = albumHostJson(likesPageAddress(app_.ownerUid, 1), likes)) {
    return failed;
  }
  if (!likes.has("data")) {
    return sessionGone();
  }
  app_.albumListJson = paging.albums();
  app_.likesJson = std::move(likes);
  app_.ownerFolder =
      platform::programFolderW() + u"\\" + toPathComponentW(ownerNickW_);
  CreateDirectoryW(app_.ownerFolder.c_str(), nullptr);
  return std::nullopt;
}

} // namespace

void runAlbumAnalysis(const JobContext &job) {
  AppState &app = job.app;
  MainWindow &window = job.window;
  setBusyControls(window, true);
  window.clearRows(kList);
  app.albumListJson = JsonDocument();
  app.likesJson = JsonDocument();

  if (const auto failed = Analysis(job).run()) {
    // Nothing listed from nothing: the rows stay empty.
    setBusyControls(window, false);
    window.setStatusText(0, *failed);
    return;
  }

  const int count = app.albumListJson.getCount("data.album_list");
  for (int i = 0; i < count; ++i) {
    const std::string album = "data.album_list.[" + std::to_string(i) + "]";
    addRow(
        window, i + 1, wideStringAt(app.albumListJson, album + ".caption"),
        std::to_string(app.albumListJson.getInteger(album + ".count.photos")),
        app.albumListJson.getString(album + ".created_at"));
  }
  addRow(window, count + 1, u"我赞过的",
         std::to_string(app.likesJson.getInteger("data.total")), "-");

  setBusyControls(window, false);
  window.setStatusText(0, platform::programText("状态:已成功获取用户相册数据"));
}

} // namespace fotoloom
