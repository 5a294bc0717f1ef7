/*
 * Checks the box through a real window: an invisible popup holds a 182 x 182 box, and the cases
 * feed it bytes, then read its state and one printed point. The printed point shows what the state
 * cannot, that painting centres the picture or falls back to the background.
 */
#include "app/win32/picture_box.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/win32/com_ptr.h"
#include "testing/win32_test_pictures.h"

namespace fotoloom {
namespace {

using testing::printedPixel;
using testing::resourceBytes;

class PictureBoxTest : public ::testing::Test {
protected:
  void SetUp() override {
    parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 300,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    box = std::make_unique<PictureBox>(parent, 1, RECT{10, 10, 192, 192});
    ASSERT_NE(box->handle(), nullptr);
  }
  void TearDown() override {
    // The box goes while its parent still exists; com, a member of the fixture, outlives both.
    box.reset();
    DestroyWindow(parent);
  }

  ComApartment com;
  HWND parent = nullptr;
  std::unique_ptr<PictureBox> box;
};

struct Decoded {
  const wchar_t *resource;
  SIZE shown;      // in a 182 x 182 box
  COLORREF centre; // as painted
};

TEST_F(PictureBoxTest, DecodesPngJpegAndGifScaledDownToTheBox) {
  // A 91-pixel side starts at offset 45 and a 4-pixel one at 89, so the point (91, 91) read below
  // lies inside each picture. The GIF keeps its 4 x 4 size, as nothing is enlarged at the default
  // DPI.
  const Decoded cases[] = {
      {L"WIDE_RED_PNG", {182, 91}, RGB(220, 30, 30)},
      {L"TALL_GREEN_JPG", {91, 182}, RGB(40, 180, 60)},
      {L"SMALL_BLUE_GIF", {4, 4}, RGB(30, 60, 220)},
  };
  for (const Decoded &picture : cases) {
    SCOPED_TRACE(picture.resource);
    const std::span<const std::uint8_t> bytes = resourceBytes(picture.resource);
    ASSERT_FALSE(bytes.empty());
    const unsigned before = box->pictureVersion();
    EXPECT_TRUE(box->setImageBytes(bytes));
    EXPECT_TRUE(box->hasPicture());
    EXPECT_NE(box->pictureVersion(), before);
    EXPECT_EQ(box->pictureSize().cx, picture.shown.cx);
    EXPECT_EQ(box->pictureSize().cy, picture.shown.cy);
    EXPECT_EQ(box->pixels().size(),
              static_cast<std::size_t>(picture.shown.cx * picture.shown.cy));
    // Centred: the middle of the box shows the picture, JPEG within its
    // rounding.
    const COLORREF centre = printedPixel(box->handle(), {91, 91});
    EXPECT_NEAR(GetRValue(centre), GetRValue(picture.centre), 6);
    EXPECT_NEAR(GetGValue(centre), GetGValue(picture.centre), 6);
    EXPECT_NEAR(GetBValue(centre), GetBValue(picture.centre), 6);
  }
}

TEST_F(PictureBoxTest, EmptyOrUndecodableBytesClearTheBoxToItsBackground) {
  box->setBackground(RGB(92, 146, 239));
  const std::vector<std::uint8_t> garbage = {0x89, 'P', 'N', 'G', 1, 2, 3};
  const std::span<const std::uint8_t> png = resourceBytes(L"WIDE_RED_PNG");
  // 40 bytes hold the PNG signature (8) and the IHDR chunk (25) but only 7 bytes of what follows,
  // so the input starts like a PNG and has no full image data.
  const std::vector<std::uint8_t> cutOff(png.begin(), png.begin() + 40);
  for (const std::vector<std::uint8_t> &bytes :
       {std::vector<std::uint8_t>{}, garbage, cutOff}) {
    SCOPED_TRACE(bytes.size());
    // A good picture goes in first, so that there is something to clear.
    ASSERT_TRUE(box->setImageBytes(png));
    EXPECT_FALSE(box->setImageBytes(bytes));
    EXPECT_FALSE(box->hasPicture());
    EXPECT_TRUE(box->pixels().empty());
    EXPECT_EQ(printedPixel(box->handle(), {91, 91}), RGB(92, 146, 239));
  }
}

} // namespace
} // namespace fotoloom
