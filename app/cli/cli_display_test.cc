// What the command line draws: the QR code in half blocks and the progress
// as a bar or as lines.
#include <cstdio>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/cli/progress_display.h"
#include "app/cli/qr_drawing.h"
#include "testing/virtual_pacer.h"

namespace fotoloom::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A picture of `cells` (rows of '#' dark and '.' light), each cell `size`
// pixels, with a light margin of one cell.
DarkPixels pictureOf(const std::vector<std::string> &cells, int size) {
  // The margin adds one cell on each side, so three cells of 5 pixels make a picture 25 pixels
  // wide.
  const int columns = static_cast<int>(cells[0].size()) + 2;
  const int rows = static_cast<int>(cells.size()) + 2;
  DarkPixels pixels{columns * size, rows * size, {}};
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      // Subtracting 1 shifts the margin out of range: at size 5, pixels 0 to 4 give -1, 5 to 9
      // give cell 0, and 20 to 24 give 3, past a three-cell row.
      const int row = y / size - 1;
      const int column = x / size - 1;
      pixels.dark.push_back(row >= 0 && column >= 0 && row < rows - 2 &&
                            column < columns - 2 &&
                            cells[static_cast<std::size_t>(row)]
                                 [static_cast<std::size_t>(column)] == '#');
    }
  }
  return pixels;
}

// The blocks paint the light cells, so a dark cell is a gap: a full block is light over light, a
// lower half is dark over light, an upper half light over dark.
TEST(QrDrawing, OneCharacterPerCellTwoRowsALineInsideAQuietZone) {
  const DarkPixels pixels = pictureOf({"#.#", ".#.", "##."}, 5);
  const std::vector<std::string> lines = halfBlockLines(pixels);
  // 3 cells + 2 x 2 quiet cells = 7 columns and 7 rows: 4 lines.
  const std::string full = "\u2588", top = "\u2580", bottom = "\u2584";
  ASSERT_EQ(lines.size(), 4u);
  std::string quiet;
  for (int i = 0; i < 7; ++i)
    quiet += full;
  EXPECT_EQ(lines[0], quiet);
  // Rows 2 and 3: quiet quiet | "#.#" over ".#." | quiet quiet.
  EXPECT_EQ(lines[1], full + full + bottom + top + bottom + full + full);
  // Rows 4 and 5: "##." over the quiet zone.
  EXPECT_EQ(lines[2], full + full + bottom + bottom + full + full + full);
  // Seven rows leave the last line with no second row, so only its upper half is painted.
  EXPECT_EQ(lines[3], top + top + top + top + top + top + top);
  // A picture without a dark pixel holds no code and gives no lines.
  EXPECT_TRUE(halfBlockLines(pictureOf({"..."}, 2)).empty());
}

class ProgressTest : public ::testing::Test {
protected:
  void SetUp() override {
    file_.reset(std::tmpfile());
    ASSERT_NE(file_, nullptr);
  }
  std::string written() {
    std::fflush(file_.get());
    std::rewind(file_.get());
    std::string out;
    for (int c; (c = std::fgetc(file_.get())) != EOF;)
      out += static_cast<char>(c);
    return out;
  }

  struct Closer {
    void operator()(std::FILE *file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  testing::VirtualPacer pacer_;
};

TEST_F(ProgressTest, ATerminalGetsABarRedrawnInPlace) {
  ProgressDisplay display(file_.get(), true, Language::english, pacer_);
  display.begin("album", 4);
  pacer_.advanceBy(2000);
  display.update(2, 2 * 1024 * 1024, throttleNote(Language::english, 29'001));
  display.end(4, 4 * 1024 * 1024);
  const std::string out = written();
  EXPECT_THAT(out, HasSubstr("downloading: album (4 photos)\n"));
  // Two photos of 1 MB in two seconds: half the time is still to go.
  EXPECT_THAT(out, HasSubstr("\r\x1b[K[############------------] 2/4 photos"
                             "  2.0 MB  1.0 MB/s  left 00:02"));
  EXPECT_THAT(out, HasSubstr("the service throttles: waiting 30 s"));
  EXPECT_THAT(out, HasSubstr("\r\x1b[K[########################] 4/4 photos"));
}

TEST_F(ProgressTest, ElsewhereOneLineForEachChange) {
  ProgressDisplay display(file_.get(), false, Language::chinese, pacer_);
  display.begin("相册", 3);
  display.update(1, 0, {});
  display.update(1, 0, {});
  display.update(3, 0, {});
  display.end(3, 0);
  const std::string out = written();
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_THAT(out, HasSubstr("相册: 1/3 张  0 B"));
  EXPECT_EQ(out.find("相册: 1/3"), out.rfind("相册: 1/3"));
  EXPECT_EQ(out.find("相册: 3/3"), out.rfind("相册: 3/3"));
  EXPECT_THAT(out, Not(HasSubstr("[#")));
}

TEST(ByteText, PicksTheUnit) {
  // One value for each unit; the fraction appears in megabytes but not in whole kilobytes.
  EXPECT_EQ(byteText(12), "12 B");
  EXPECT_EQ(byteText(820 * 1024.0), "820 KB");
  EXPECT_EQ(byteText(1.5 * 1024 * 1024), "1.5 MB");
}

} // namespace
} // namespace fotoloom::cli
