// PictureBox: a child window that shows one decoded picture.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "app/win32/wic_pictures.h"

namespace fotoloom {

// Shows its picture centred, scaled down (keeping its proportions) when it
// is larger than the box, on its background colour (the window colour
// unless set). The window is a child of `parent` and goes with it.
//
// Threads: the user-interface thread only (the one that made it).
class PictureBox {
public:
  PictureBox(HWND parent, int id, RECT rect);
  ~PictureBox();
  PictureBox(const PictureBox &) = delete;
  PictureBox &operator=(const PictureBox &) = delete;

  HWND handle() const { return window_; }

  // Decodes `image` (PNG, JPEG, GIF...) and shows it; empty or undecodable
  // bytes clear the box. Answers whether a picture is shown.
  bool setImageBytes(std::span<const std::uint8_t> image);
  // Shows the picture for `dpi` (its pixels as 96-DPI ones) in the box's
  // size now: after the window moved to a monitor of another scale. The
  // same picture, so pictureVersion stays.
  void setDpi(UINT dpi);
  void setBackground(COLORREF colour);
  bool hasPicture() const { return picture_.bitmap != nullptr; }
  // How many times the picture has changed, so that an observer can tell a
  // new picture from the old one.
  unsigned pictureVersion() const { return version_; }
  // The shown picture's pixels (premultiplied BGRA, top-down), or none.
  std::span<const std::uint32_t> pixels() const;
  SIZE pictureSize() const { return {picture_.width, picture_.height}; }

  // Runs on a right-button release over the box.
  void onRightClick(std::function<void()> handler) {
    rightClick_ = std::move(handler);
  }

private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam,
                                    LPARAM lParam);
  void paint(HDC dc) const;

  HWND window_ = nullptr;
  void decode();

  DecodedPicture picture_;
  std::vector<std::uint8_t> image_; // the shown picture's bytes
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  std::optional<COLORREF> background_;
  unsigned version_ = 0;
  std::function<void()> rightClick_;
};

} // namespace fotoloom
