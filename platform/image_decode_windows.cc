/*
 * Decodes an image by building a chain of Windows Imaging Component objects: a factory, a stream
 * over the caller's bytes, a decoder, the first frame and a converter to BGRA. Each link needs the
 * one before it, so the first failure ends the chain and the caller gets no image. The pixels are
 * pulled through the chain only by the final copy, after the size has been checked. No state is
 * kept between calls.
 */
#include "platform/image_decode.h"

#include <windows.h>

#include <objbase.h>
#include <wincodec.h>

#include <climits>
#include <utility>

namespace platform {
namespace {

// Owns one reference to a COM object.
//
// Threads: one thread at a time.
template <typename Interface> class ComReference {
public:
  ComReference() = default;
  ~ComReference() {
    if (object_ != nullptr)
      object_->Release();
  }
  // A copy would release the same reference twice.
  ComReference(const ComReference &) = delete;
  ComReference &operator=(const ComReference &) = delete;

  Interface *get() const { return object_; }
  Interface *operator->() const { return object_; }
  // For the calls that hand out a new reference.
  Interface **receive() { return &object_; }

private:
  // Null until a call fills it through receive(), which does not release an earlier object, so
  // each instance is filled once.
  Interface *object_ = nullptr;
};

// WIC needs COM on the calling thread, which may be any.
//
// Threads: made and destroyed on the calling thread.
class ComForCall {
public:
  ComForCall()
      : initialized_(
            SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ComForCall() {
    if (initialized_)
      ::CoUninitialize();
  }
  ComForCall(const ComForCall &) = delete;
  ComForCall &operator=(const ComForCall &) = delete;

private:
  // False when the thread already runs COM in another mode; COM works there, but the failed call
  // must not be balanced with CoUninitialize.
  bool initialized_;
};

} // namespace

std::optional<DecodedImage> decodeImage(std::span<const std::uint8_t> image) {
  if (image.empty() || image.size() > UINT_MAX)
    return std::nullopt;
  // Declared before the references so that it is destroyed after them: they must be released while
  // COM is still up.
  const ComForCall com;
  ComReference<IWICImagingFactory> factory;
  // Reads the caller's memory in place, without a copy.
  ComReference<IWICStream> stream;
  ComReference<IWICBitmapDecoder> decoder;
  ComReference<IWICBitmapFrameDecode> frame;
  ComReference<IWICBitmapSource> converted;
  if (FAILED(
          ::CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                             CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                             reinterpret_cast<void **>(factory.receive()))) ||
      FAILED(factory->CreateStream(stream.receive())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE *>(image.data()),
                                          static_cast<DWORD>(image.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr,
                                              WICDecodeMetadataCacheOnDemand,
                                              decoder.receive())) ||
      FAILED(decoder->GetFrame(0, frame.receive())) ||
      FAILED(::WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(),
                                      converted.receive())))
    return std::nullopt;
  UINT width = 0;
  UINT height = 0;
  // Keeps the row and the whole buffer within INT_MAX bytes, so neither product overflows. A width
  // of 20000 makes rows of 80000 bytes and allows a height of up to 26843. Zero width is tested
  // before it could divide.
  if (FAILED(converted->GetSize(&width, &height)) || width == 0 ||
      height == 0 || width > INT_MAX / 4 || height > INT_MAX / (width * 4))
    return std::nullopt;
  DecodedImage decoded{static_cast<int>(width), static_cast<int>(height), {}};
  decoded.bgra.resize(static_cast<std::size_t>(width) * height * 4);
  // A null rectangle means the whole picture; rows follow each other without padding.
  if (FAILED(converted->CopyPixels(nullptr, width * 4,
                                   static_cast<UINT>(decoded.bgra.size()),
                                   decoded.bgra.data())))
    return std::nullopt;
  return decoded;
}

} // namespace platform
