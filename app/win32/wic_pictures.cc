/*
 * Decodes encoded pictures into bitmaps ready for AlphaBlend and writes bitmaps out as PNG, both
 * through WIC. Decoding is a chain from stream to decoder, first frame, format converter and, if
 * the size differs, scaler, and it ends in a DIB section. Saving copies the pixels with GetDIBits
 * and hands them to an encoder. The calling thread must have COM initialised; a failed step gives
 * an empty picture or false.
 */
#include "app/win32/wic_pictures.h"

#include <wincodec.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/win32/com_ptr.h"

namespace fotoloom {

namespace {

ComPtr<IWICImagingFactory> imagingFactory() {
  // If the creation fails, the pointer comes back empty, and both callers test it before the first
  // use.
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                              CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void **>(factory.put())))) {
    factory.reset();
  }
  return factory;
}

// The header of top-down 32-bit pixels, as DIB sections and GetDIBits take.
BITMAPINFO topDown32Bits(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // The negative height makes row 0 the top one, the order WIC uses, so no copy has to flip rows.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// A top-down 32-bit DIB section and its pixel memory.
UniqueBitmap makeDibSection(int width, int height, void **bits) {
  BITMAPINFO info = topDown32Bits(width, height);
  return UniqueBitmap(
      CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0));
}

// The size that fits `width` x `height` into `room` keeping proportions,
// never larger than the picture itself.
SIZE fittedSize(UINT width, UINT height, SIZE room) {
  if (width <= static_cast<UINT>(room.cx) &&
      height <= static_cast<UINT>(room.cy)) {
    return {static_cast<LONG>(width), static_cast<LONG>(height)};
  }
  // The tighter side decides: 400 x 200 in 182 x 182 gives min(0.455, 0.91), so 182 x 91. The
  // lower bound keeps a thin picture visible: 1000 x 2 would otherwise round to a height of 0.
  const double scale = std::min(static_cast<double>(room.cx) / width,
                                static_cast<double>(room.cy) / height);
  return {std::max<LONG>(1, static_cast<LONG>(width * scale + 0.5)),
          std::max<LONG>(1, static_cast<LONG>(height * scale + 0.5))};
}

} // namespace

DecodedPicture decodePicture(std::span<const std::uint8_t> image, SIZE room,
                             UINT dpi) {
  // fittedSize() relies on a positive room, as it casts the sides to unsigned.
  if (image.empty() || room.cx <= 0 || room.cy <= 0)
    return {};
  ComPtr<IWICImagingFactory> factory = imagingFactory();
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  // WIC reads the bytes in place and never writes them.
  auto *bytes = const_cast<BYTE *>(image.data());
  // Each call needs the objects made before it, and || stops at the first failure. Only frame 0 is
  // read, so an animated GIF shows its first picture. The converter gives premultiplied BGRA, the
  // form AlphaBlend takes with AC_SRC_ALPHA.
  if (!factory || FAILED(factory->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromMemory(bytes,
                                          static_cast<DWORD>(image.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr,
                                              WICDecodeMetadataCacheOnDemand,
                                              decoder.put())) ||
      FAILED(decoder->GetFrame(0, frame.put())) ||
      FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA,
                                   WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return {};
  }
  UINT width = 0;
  UINT height = 0;
  if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0)
    return {};

  // Takes the picture's pixels as 96-DPI ones: at 144 DPI a length of 100 becomes 150.
  const auto scaled = [dpi](UINT length) {
    return static_cast<UINT>(MulDiv(static_cast<int>(length),
                                    static_cast<int>(dpi),
                                    USER_DEFAULT_SCREEN_DPI));
  };
  const SIZE shown = fittedSize(std::max(1u, scaled(width)),
                                std::max(1u, scaled(height)), room);
  IWICBitmapSource *source = converter.get();
  ComPtr<IWICBitmapScaler> scaler;
  // Compared with the stored size, not the DPI-scaled one, so the scaler also enlarges: 50 x 50 at
  // 192 DPI becomes 100 x 100 if the room allows.
  if (shown.cx != static_cast<LONG>(width) ||
      shown.cy != static_cast<LONG>(height)) {
    if (FAILED(factory->CreateBitmapScaler(scaler.put())) ||
        FAILED(scaler->Initialize(converter.get(), shown.cx, shown.cy,
                                  WICBitmapInterpolationModeFant))) {
      return {};
    }
    source = scaler.get();
  }

  void *bits = nullptr;
  UniqueBitmap bitmap = makeDibSection(shown.cx, shown.cy, &bits);
  const UINT stride = static_cast<UINT>(shown.cx) * 4;
  // WIC produces pixels when they are asked for, so damaged image data can pass the steps above
  // and fail only here. The bitmap is tested first, as bits is usable only if it was made.
  if (!bitmap || FAILED(source->CopyPixels(nullptr, stride, stride * shown.cy,
                                           static_cast<BYTE *>(bits)))) {
    return {};
  }
  return {std::move(bitmap), shown.cx, shown.cy};
}

bool savePng(HBITMAP bitmap, int width, int height, std::wstring_view path) {
  if (bitmap == nullptr || width <= 0 || height <= 0)
    return false;
  // The pixels as 32-bit BGR, top-down, whatever the bitmap's own format.
  BITMAPINFO info = topDown32Bits(width, height);
  std::vector<BYTE> pixels(static_cast<std::size_t>(width) * height * 4);
  {
    WindowDc screen(nullptr);
    // GetDIBits needs a bitmap that is not selected into a DC. It returns the number of rows
    // copied, and fewer than height counts as a failure.
    if (GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(height),
                  pixels.data(), &info, DIB_RGB_COLORS) != height) {
      return false;
    }
  }

  const std::wstring file(path);
  ComPtr<IWICImagingFactory> factory = imagingFactory();
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
  const UINT stride = static_cast<UINT>(width) * 4;
  // SetPixelFormat may replace format with another that the encoder supports; the pixels are laid
  // out as 32bppBGR, so a different answer ends the save. The frame has to be committed before the
  // encoder.
  const bool written =
      factory && SUCCEEDED(factory->CreateStream(stream.put())) &&
      SUCCEEDED(stream->InitializeFromFilename(file.c_str(), GENERIC_WRITE)) &&
      SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr,
                                       encoder.put())) &&
      SUCCEEDED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) &&
      SUCCEEDED(encoder->CreateNewFrame(frame.put(), nullptr)) &&
      SUCCEEDED(frame->Initialize(nullptr)) &&
      SUCCEEDED(frame->SetSize(static_cast<UINT>(width),
                               static_cast<UINT>(height))) &&
      SUCCEEDED(frame->SetPixelFormat(&format)) &&
      IsEqualGUID(format, GUID_WICPixelFormat32bppBGR) &&
      SUCCEEDED(frame->WritePixels(static_cast<UINT>(height), stride,
                                   stride * static_cast<UINT>(height),
                                   pixels.data())) &&
      SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
  // Releasing these references closes the file, which could otherwise block the deletion below or
  // a reader after a success.
  frame.reset();
  encoder.reset();
  stream.reset();
  if (!written)
    DeleteFileW(file.c_str());
  return written;
}

} // namespace fotoloom
