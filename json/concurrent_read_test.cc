// Ten threads reading one parsed document at once, as the download workers
// read a reply parsed on another thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "json/json_document.h"

namespace fotoloom {
namespace {

constexpr int kPhotos = 200;
constexpr int kThreads = 10;

std::string reply() {
  std::string text =
      "cb({data:{total:" + std::to_string(kPhotos) + ", photo_list:[";
  for (int i = 0; i < kPhotos; ++i) {
    if (i > 0)
      text += ',';
    text += "{pic_name:'p" + std::to_string(i) + ".jpg', pic_host:'http://h" +
            std::to_string(i % 4) + "', size:" + std::to_string(i * 3) +
            ".5, tags:[1,2,{deep:" + std::to_string(i) + "}]}";
  }
  return text + "]}});";
}

// Everything a reader can see of the document, as one text.
std::string readAll(const JsonDocument &d) {
  std::string seen = std::to_string(d.getInteger("data.total"));
  const int count = d.getCount("data.photo_list");
  for (int i = 0; i < count; ++i) {
    const std::string at = "data.photo_list.[" + std::to_string(i) + "]";
    seen += d.getString(at + ".pic_host") + "/" + d.getString(at + ".pic_name");
    seen += std::to_string(d.getReal(at + ".size"));
    seen += std::to_string(d.getInteger(at + ".tags[2].deep"));
    seen += d.has(at + ".missing") ? "!" : ".";
    seen += d.getLiteral(at + ".tags.[0]");
    seen += d.getKey(at + ".tags");
  }
  std::vector<std::string> keys;
  d.getKeys("data", keys);
  for (const std::string &key : keys)
    seen += key;
  // Documents that share nodes take and drop references on every thread.
  std::vector<JsonDocument> children;
  d.getChildren("data.photo_list", children);
  for (const JsonDocument &child : children)
    seen += child.getString("pic_name") + child.getParent().getKey();
  seen += d.getMember("data", "photo_list").getElement("", 7).toJson();
  seen += d.toJson("", true);
  return seen;
}

TEST(ConcurrentReads, TenThreadsReadOneDocument) {
  JsonDocument d;
  ASSERT_TRUE(d.parse(reply(), true));
  const std::string expected = readAll(d);
  ASSERT_EQ(d.getCount("data.photo_list"), kPhotos);

  std::vector<std::string> seen(kThreads);
  {
    std::vector<std::jthread> readers;
    for (int t = 0; t < kThreads; ++t)
      readers.emplace_back([&, t] {
        for (int round = 0; round < 5; ++round)
          seen[t] = readAll(d);
      });
  }
  for (const std::string &text : seen)
    EXPECT_EQ(text, expected);
}

} // namespace
} // namespace fotoloom
