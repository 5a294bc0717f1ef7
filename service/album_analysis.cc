#include "service/album_analysis.h"

#include <string>

#include "core/app_state.h"
#include "core/main_window.h"
#include "http/http_request.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "service/album_addresses.h"
#include "service/busy_controls.h"
#include "service/extract_between.h"
#include "service/path_component.h"
#include "service/service_hosts.h"
#include "service/service_request.h"

namespace fotoloom {
namespace {

constexpr Control kList = Control::超级列表框1;

// The body of one request to the album host, which is always given the
// session cookies.
std::string fetchAlbumHostText(const std::string &address,
                               const std::string &cookies) {
  HttpRequest request;
  sendGet(request, address, &cookies);
  return request.responseText();
}

void addRow(MainWindow &window, int number, const std::string &name,
            const std::string &photos, const std::string &created) {
  const int row = window.addRow(kList, std::to_string(number));
  window.setCell(kList, row, 1, name);
  window.setCell(kList, row, 2, photos);
  window.setCell(kList, row, 3, created);
}

} // namespace

void runAlbumAnalysis(const JobContext &job) {
  AppState &app = job.app;
  MainWindow &window = job.window;
  setBusyControls(window, true);
  window.clearRows(kList);

  const ProfileRequest profile =
      profileRequest(window.getText(Control::编辑框1));
  std::string page;
  {
    HttpRequest request;
    sendGet(request, profile.address,
            profile.withCookies ? &app.sessionCookies : nullptr);
    page = request.responseTextFromUtf8();
  }
  app.ownerUid = extractBetween(page, "$CONFIG['oid']='", "'");
  app.ownerNick = extractBetween(page, "$CONFIG['onick']='", "'");
  app.ownerFolder =
      platform::programFolder() + "\\" + toPathComponent(app.ownerNick);
  CreateDirectoryA(app.ownerFolder.c_str(), nullptr);

  const std::string albums =
      fetchAlbumHostText(albumListAddress(app.ownerUid, 1), app.sessionCookies);
  const std::string likes =
      fetchAlbumHostText(likesPageAddress(app.ownerUid, 1), app.sessionCookies);
  app.albumListJson.parse(albums, true);
  app.likesJson.parse(likes, true);

  const int count = app.albumListJson.getCount("data.album_list");
  for (int i = 0; i < count; ++i) {
    const std::string album = "data.album_list.[" + std::to_string(i) + "]";
    addRow(
        window, i + 1, app.albumListJson.getString(album + ".caption"),
        std::to_string(app.albumListJson.getInteger(album + ".count.photos")),
        app.albumListJson.getString(album + ".created_at"));
  }
  addRow(window, count + 1, platform::programText("我赞过的"),
         std::to_string(app.likesJson.getInteger("data.total")), "-");

  setBusyControls(window, false);
  window.setStatusText(0, platform::programText("状态:已成功获取用户相册数据"));
}

} // namespace fotoloom
