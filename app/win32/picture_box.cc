/*
 * Shows a picture in a child window by keeping its encoded bytes and a bitmap decoded for the
 * box's size and DPI. New bytes and a new DPI both pass through decode(), which replaces the
 * bitmap and asks for a repaint. The window finds its object through GWLP_USERDATA, set at
 * WM_NCCREATE and cleared when either of the two goes away.
 */
#include "app/win32/picture_box.h"

namespace fotoloom {

namespace {

constexpr wchar_t kClassName[] = L"FotoloomPictureBox";

void registerClassOnce(WNDPROC procedure) {
  // The static runs its initialiser on the first call alone, so further boxes reuse the class. A
  // failed registration is not tried again and leaves the constructor with a null window_.
  static const bool registered = [procedure] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    return RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
}

} // namespace

PictureBox::PictureBox(HWND parent, int id, RECT rect) {
  registerClassOnce(&PictureBox::procedure);
  window_ = CreateWindowExW(
      0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, rect.left,
      rect.top, rect.right - rect.left, rect.bottom - rect.top, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
      GetModuleHandleW(nullptr), this);
}

PictureBox::~PictureBox() {
  if (window_ != nullptr && IsWindow(window_)) {
    // Clearing the pointer first keeps the messages sent by DestroyWindow away from an object that
    // is being destroyed. If the parent went first, WM_NCDESTROY has already set window_ to null.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

bool PictureBox::setImageBytes(std::span<const std::uint8_t> image) {
  image_.assign(image.begin(), image.end());
  decode();
  ++version_;
  return hasPicture();
}

void PictureBox::setDpi(UINT dpi) {
  dpi_ = dpi;
  decode();
}

void PictureBox::decode() {
  RECT client{};
  GetClientRect(window_, &client);
  picture_ = decodePicture(image_, {client.right, client.bottom}, dpi_);
  InvalidateRect(window_, nullptr, TRUE);
}

void PictureBox::setBackground(COLORREF colour) {
  background_ = colour;
  InvalidateRect(window_, nullptr, TRUE);
}

std::span<const std::uint32_t> PictureBox::pixels() const {
  DIBSECTION section{};
  if (!hasPicture() ||
      GetObjectW(picture_.bitmap.get(), sizeof(section), &section) == 0 ||
      section.dsBm.bmBits == nullptr) {
    return {};
  }
  // Rows of 32-bit pixels have no padding, so width times height covers them all. The span points
  // into the bitmap and is valid until the next decode().
  return {static_cast<const std::uint32_t *>(section.dsBm.bmBits),
          static_cast<std::size_t>(picture_.width) * picture_.height};
}

void PictureBox::paint(HDC dc) const {
  RECT client{};
  GetClientRect(window_, &client);
  const COLORREF colour = background_.value_or(GetSysColor(COLOR_WINDOW));
  UniqueBrush brush(CreateSolidBrush(colour));
  FillRect(dc, &client, brush.get());
  if (!hasPicture())
    return;
  UniqueMemoryDc memory(CreateCompatibleDC(dc));
  // Declared after the memory DC, so the bitmap is deselected before the DC is deleted.
  SelectedObject selected(memory.get(), picture_.bitmap.get());
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // A 182 x 91 picture in a 182 x 182 box lands at x = 0, y = 45, as the integer division drops
  // the half.
  AlphaBlend(dc, (client.right - picture_.width) / 2,
             (client.bottom - picture_.height) / 2, picture_.width,
             picture_.height, memory.get(), 0, 0, picture_.width,
             picture_.height, blend);
}

LRESULT CALLBACK PictureBox::procedure(HWND window, UINT message, WPARAM wParam,
                                       LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto *box =
      reinterpret_cast<PictureBox *>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (box == nullptr)
    return DefWindowProcW(window, message, wParam, lParam);
  // Set here already, since messages arrive before CreateWindowExW has returned to the
  // constructor.
  box->window_ = window;
  switch (message) {
  case WM_ERASEBKGND:
    return 1; // the paint fills the whole box
  case WM_PAINT: {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    box->paint(dc);
    EndPaint(window, &paint);
    return 0;
  }
  case WM_PRINTCLIENT:
    box->paint(reinterpret_cast<HDC>(wParam));
    return 0;
  case WM_RBUTTONUP:
    if (box->rightClick_)
      box->rightClick_();
    return 0;
  case WM_NCDESTROY:
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    box->window_ = nullptr;
    break;
  default:
    break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace fotoloom
