// Arbitrary bytes as a picture file: the EXIF orientation found in them is always 1..8, and a
// picture that decodes has a size and exactly as many pixels as it says. A damaged file must fail
// or decode; never crash, read outside the data or take unbounded memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pictures/PictureDecoder.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool InRange(int o) { return o >= 1 && o <= 8; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelcrow;
  Check(InRange(ExifOrientationOfTiff(data, size)));
  Check(InRange(JpegExifOrientation(data, size)));
  Check(InRange(PngExifOrientation(data, size)));
  Check(InRange(WebPExifOrientation(data, size)));
  TGreyPicture out;
  if (DecodePicture(data, size, out)) {
    Check(out.Width > 0 && out.Height > 0);
    Check(out.Pixels.size() == static_cast<std::size_t>(out.Width) * static_cast<std::size_t>(out.Height));
    Check(PictureFormatOf(data, size) != EPictureFormat::Unknown);
  }
  return 0;
}
