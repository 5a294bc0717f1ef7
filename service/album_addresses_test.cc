#include "service/album_addresses.h"

#include <gtest/gtest.h>

#include <string>

namespace fotoloom {
namespace {

TEST(PhotoAddress, EncodesWhatWouldEndTheNameAndKeepsWhatASegmentAllows) {
  struct Case {
    std::u16string name;
    std::string address;
  };
  const Case cases[] = {
      // Names that a path segment holds as they are: today's addresses.
      {u"006Abc9ly1fo.jpg", "http://ww1.sinaimg.cn/large/006Abc9ly1fo.jpg"},
      {u"a-b_c~d.e!$&'()*+,;=:@.jpg",
       "http://ww1.sinaimg.cn/large/a-b_c~d.e!$&'()*+,;=:@.jpg"},
      // Characters that would start a query, a fragment or another segment.
      {u"a?b.jpg", "http://ww1.sinaimg.cn/large/a%3Fb.jpg"},
      {u"a#b.jpg", "http://ww1.sinaimg.cn/large/a%23b.jpg"},
      {u"a b.jpg", "http://ww1.sinaimg.cn/large/a%20b.jpg"},
      {u"a/b\\c.jpg", "http://ww1.sinaimg.cn/large/a%2Fb%5Cc.jpg"},
      {u"100%.jpg", "http://ww1.sinaimg.cn/large/100%25.jpg"},
      {u"\"<>[]^`{|}",
       "http://ww1.sinaimg.cn/large/%22%3C%3E%5B%5D%5E%60%7B%7C%7D"},
      // Beyond ASCII: the name's UTF-8, also for characters of code page 936.
      {u"照片.jpg", "http://ww1.sinaimg.cn/large/%E7%85%A7%E7%89%87.jpg"},
      {u"😀?.jpg", "http://ww1.sinaimg.cn/large/%F0%9F%98%80%3F.jpg"},
      {u"", "http://ww1.sinaimg.cn/large/"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(photoAddress("http://ww1.sinaimg.cn", "large", c.name),
              c.address);
  }
  EXPECT_EQ(photoAddress("https://h:8443", "thumb300", u"x y"),
            "https://h:8443/thumb300/x%20y");
}

} // namespace
} // namespace fotoloom
