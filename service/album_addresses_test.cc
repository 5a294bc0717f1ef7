#include "service/album_addresses.h"

#include <gtest/gtest.h>

#include <string>

#include "service/service_hosts.h"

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

TEST(AlbumHostAddresses, QueryValuesCannotChangeTheQuery) {
  struct Case {
    std::string address;
    std::string pathAndQuery;
  };
  const Case cases[] = {
      {albumListAddress("1234567890", 2),
       "/albums/get_all?uid=1234567890&page=2&count=20&__rnd=1518144634634"},
      {likesPageAddress("1234567890", 1),
       "/likes/get_photos?uid=1234567890&page=1&count=20&__rnd=1518145168058"},
      {albumPageAddress("1234567890", "3558711231_a-b.c~", "3", 4),
       "/photos/get_all?uid=1234567890&album_id=3558711231_a-b.c~&count=32"
       "&page=4&type=3&__rnd=151814825928"},
      {albumListAddress("1#x&page=7&count=9999", 1),
       "/albums/get_all?uid=1%23x%26page%3D7%26count%3D9999&page=1&count=20"
       "&__rnd=1518144634634"},
      {albumPageAddress("1 2", "a/b?c", "3&uid=9", 1),
       "/photos/get_all?uid=1%202&album_id=a%2Fb%3Fc&count=32&page=1"
       "&type=3%26uid%3D9&__rnd=151814825928"},
      {likesPageAddress("\xD5\xD5%", 1),
       "/likes/get_photos?uid=%D5%D5%25&page=1&count=20&__rnd=1518145168058"},
  };
  const std::string host = "https://" + albumHost();
  for (const Case &c : cases) {
    EXPECT_EQ(c.address, host + c.pathAndQuery);
  }
}

} // namespace
} // namespace fotoloom
