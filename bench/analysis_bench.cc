// Analysis benchmark: a list of 10,000 albums, read from its 500 page
// replies into the rows of a window, the program's way beside the way it
// was before the rows went in batches: the first page copied, every album
// read by its full path ("data.album_list.[i].caption") and each row handed
// over as an addRow question and three setCell calls. The window is a
// CrossThreadWindow over a form held in memory whose user-interface thread
// runs on its own, so every call crosses threads as the program's do; the
// service's answers are made beforehand (no network). The two run in
// interleaved rounds, each printing min and median; the last line is
// `RATIO analysis-10000 per-album <value>`: the old way's median time over
// the program's.
//
// Usage: analysis_bench [rounds]   (default 7)
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/cross_thread_window.h"
#include "app/main_form_table.h"
#include "bench/bench_summary.h"
#include "platform/codepage.h"
#include "service/album_list_paging.h"
#include "service/json_wide_text.h"
#include "json/json_document.h"

namespace fotoloom {
namespace {

using Clock = std::chrono::steady_clock;
using bench::printRatio;
using bench::summarize;

constexpr int kAlbums = 10000;
constexpr int kPageSize = 20;
constexpr std::size_t kRowsPerBatch = 500;
constexpr Control kList = Control::超级列表框1;

// The album host's pages of the list: \u-escaped captions, the fields the
// service sends.
std::vector<std::string> albumPages() {
  std::vector<std::string> pages;
  for (int first = 0; first < kAlbums; first += kPageSize) {
    std::string page = "{\"code\":0,\"result\":true,\"data\":{\"total\":" +
                       std::to_string(kAlbums) + ",\"album_list\":[";
    for (int k = first; k < first + kPageSize; ++k) {
      if (k > first)
        page += ',';
      page +=
          "{\"album_id\":\"38" + std::to_string(10000000000000 + k) +
          "\",\"uid\":\"1234567890\",\"caption\":\"\\u76f8\\u518c " +
          std::to_string(k + 1) +
          "\",\"type\":\"3\",\"count\":{\"photos\":" + std::to_string(k % 97) +
          ",\"likes\":0,\"comments\":0,\"retweets\":0},\"cover_pic\":"
          "\"https:\\/\\/wx1.sinaimg.cn\\/thumb300\\/006abc.jpg\","
          "\"created_at\":\"2016-05-01\",\"updated_at_int\":1518144634,"
          "\"description\":\"\",\"is_private\":false}";
    }
    page += "]}}";
    pages.push_back(std::move(page));
  }
  return pages;
}

// The form: a table in memory, woken on its own thread.
// Threads: the operations on the user-interface thread; postWakeUp on any.
class MemoryForm {
public:
  MemoryForm(WindowEvents &, std::function<void()>) {}

  void onWakeUp(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  bool postWakeUp() {
    std::lock_guard lock(mutex_);
    wakeUps_++;
    woken_.notify_one();
    return true;
  }
  // User-interface thread: runs the wake-ups until stop().
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      woken_.wait(lock, [this] { return wakeUps_ > 0 || stopped_; });
      if (stopped_)
        return;
      wakeUps_--;
      lock.unlock();
      handler_();
      lock.lock();
    }
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    woken_.notify_one();
  }
  std::size_t rowCount() const { return rows_.size(); }

  void setDisabled(Control, bool) {}
  std::u16string text(Control) const { return {}; }
  void setPicture(Control, std::span<const std::uint8_t>) {}
  void setStatusText(int, const std::u16string &) {}
  void repaintNow(Control) {}
  void clearRows(Control) { rows_.clear(); }
  int addRow(Control, const std::u16string &text) {
    rows_.emplace_back()[0] = text;
    return static_cast<int>(rows_.size()) - 1;
  }
  void addRows(Control, std::span<const std::vector<std::u16string>> rows) {
    for (const std::vector<std::u16string> &cells : rows) {
      Row &row = rows_.emplace_back();
      for (std::size_t i = 0; i < cells.size() && i < row.size(); ++i)
        row[i] = cells[i];
    }
  }
  void setCell(Control, int row, int column, const std::u16string &text) {
    if (row >= 0 && row < static_cast<int>(rows_.size()) && column >= 0 &&
        column < kAlbumColumnCount)
      rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
          text;
  }
  int currentRow(Control) const { return -1; }
  std::u16string cellText(Control, int, int) const { return {}; }
  void popUpMenu(MenuItem) {}
  void setChecked(MenuItem, bool) {}
  bool isChecked(Control) const { return false; }

private:
  using Row = std::array<std::u16string, kAlbumColumnCount>;
  std::vector<Row> rows_; // user-interface thread only
  std::mutex mutex_;
  std::condition_variable woken_;
  std::function<void()> handler_;
  int wakeUps_ = 0;      // guarded by mutex_
  bool stopped_ = false; // guarded by mutex_
};

struct MemoryParts {
  using Form = MemoryForm;
  using Text = std::u16string;
  static Text text(std::string_view program) {
    return platform::wideText(program);
  }
  static Text text(std::u16string_view wide) { return Text(wide); }
  static std::string program(const Text &text) {
    return platform::programText(text);
  }
  static std::u16string utf16(const Text &text) { return text; }
};

class NoEvents final : public WindowEvents {
public:
  void onWindowCreated() override {}
  void onWindowDestroying() override {}
  void onAnalyseClicked() override {}
  void onListRightClick() override {}
  void onAboutTextPressed() override {}
  void onDownloadSelected() override {}
  void onSizeSelected(MenuItem) override {}
};

using Window = CrossThreadWindow<MemoryParts>;

// The window on a user-interface thread of its own, for one round.
class WindowThread {
public:
  WindowThread() {
    std::promise<Window *> made;
    auto ready = made.get_future();
    thread_ = std::thread([this, &made] {
      Window window(events_);
      made.set_value(&window);
      window.form()->loop();
      rows_ = window.form()->rowCount();
    });
    window_ = ready.get();
  }
  ~WindowThread() { finish(); }
  WindowThread(const WindowThread &) = delete;
  WindowThread &operator=(const WindowThread &) = delete;

  MainWindow &window() { return *window_; }
  // Waits until every call so far has been handled (a getter's answer
  // comes after them) and stops the thread; the rows the form holds.
  std::size_t finish() {
    if (thread_.joinable()) {
      window_->currentRow(kList);
      window_->form()->stop();
      thread_.join();
    }
    return rows_;
  }

private:
  NoEvents events_;
  Window *window_ = nullptr;
  std::thread thread_;
  std::size_t rows_ = 0;
};

JsonDocument parsedPage(const std::string &text) {
  JsonDocument page;
  page.parse(text, true);
  return page;
}

// The way before the batches.
std::size_t perAlbum(const std::vector<std::string> &pages) {
  AlbumListPaging paging;
  for (const std::string &text : pages)
    paging.addPage(static_cast<const JsonDocument &>(parsedPage(text)));
  const JsonDocument &list = paging.albums();
  WindowThread ui;
  MainWindow &window = ui.window();
  const int count = list.getCount("data.album_list");
  for (int i = 0; i < count; ++i) {
    const std::string album = "data.album_list.[" + std::to_string(i) + "]";
    const int row = window.addRow(kList, std::to_string(i + 1));
    window.setCellW(kList, row, 1, wideStringAt(list, album + ".caption"));
    window.setCell(kList, row, 2,
                   std::to_string(list.getInteger(album + ".count.photos")));
    window.setCell(kList, row, 3, list.getString(album + ".created_at"));
  }
  return ui.finish();
}

// The program's way.
std::size_t batched(const std::vector<std::string> &pages) {
  AlbumListPaging paging;
  for (const std::string &text : pages)
    paging.addPage(parsedPage(text));
  WindowThread ui;
  MainWindow &window = ui.window();
  std::vector<ListRow> batch;
  int number = 0;
  for (ListedAlbum &album : listedAlbums(paging.albums())) {
    batch.push_back({platform::wideText(std::to_string(++number)),
                     std::move(album.caption),
                     platform::wideText(std::to_string(album.photos)),
                     platform::wideText(album.created)});
    if (batch.size() == kRowsPerBatch) {
      window.addRows(kList, batch);
      batch.clear();
    }
  }
  window.addRows(kList, batch);
  return ui.finish();
}

double secondsOf(const std::function<std::size_t()> &work) {
  const auto start = Clock::now();
  const std::size_t rows = work();
  const double seconds =
      std::chrono::duration<double>(Clock::now() - start).count();
  if (rows != static_cast<std::size_t>(kAlbums)) {
    std::fprintf(stderr, "%zu rows listed, %d expected\n", rows, kAlbums);
    std::exit(1);
  }
  return seconds;
}

} // namespace
} // namespace fotoloom

int main(int argc, char **argv) {
  using namespace fotoloom;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const std::vector<std::string> pages = albumPages();
  std::vector<double> old;
  std::vector<double> ours;
  for (int round = 0; round < rounds; ++round) {
    old.push_back(secondsOf([&] { return perAlbum(pages); }));
    ours.push_back(secondsOf([&] { return batched(pages); }));
  }
  const bench::Summary before = summarize(old);
  const bench::Summary now = summarize(ours);
  std::printf("analysis-10000 per-album  min %.3f s  median %.3f s\n",
              before.min, before.median);
  std::printf("analysis-10000 batched    min %.3f s  median %.3f s\n", now.min,
              now.median);
  printRatio("analysis-10000", "per-album", before.median / now.median);
  return 0;
}
