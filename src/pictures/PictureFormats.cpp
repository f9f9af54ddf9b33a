// The parts of the decoder that read bytes themselves: telling the format, the EXIF orientation,
// BMP and PNM. Every read is checked against the end of the data, since files come from anywhere.
#include "pictures/PictureDecoder.h"

#include "pictures/PictureDecoderParts.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace pelcrow {

namespace {

bool StartsWith(const std::uint8_t* d, std::size_t n, const char* magic, std::size_t len) {
  return n >= len && std::memcmp(d, magic, len) == 0;
}

std::uint32_t Be16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) << 8 | p[1]; }
std::uint32_t Be32(const std::uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
std::uint32_t Le16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[1]) << 8 | p[0]; }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p + 2) << 16 | Le16(p); }

// Writers differ on whether an EXIF chunk repeats the APP1 block's "Exif\0\0" prefix.
int OrientationOfExifPayload(const std::uint8_t* d, std::size_t n) {
  if (StartsWith(d, n, "Exif\0\0", 6)) return ExifOrientationOfTiff(d + 6, n - 6);
  return ExifOrientationOfTiff(d, n);
}

}  // namespace

EPictureFormat PictureFormatOf(const std::uint8_t* d, std::size_t n) {
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return EPictureFormat::Jpeg;
  if (StartsWith(d, n, "\x89PNG\r\n\x1A\n", 8)) return EPictureFormat::Png;
  if (StartsWith(d, n, "GIF87a", 6) || StartsWith(d, n, "GIF89a", 6)) return EPictureFormat::Gif;
  if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) return EPictureFormat::WebP;
  if (StartsWith(d, n, "II*\0", 4) || StartsWith(d, n, "MM\0*", 4) || StartsWith(d, n, "II+\0", 4) ||
      StartsWith(d, n, "MM\0+", 4))
    return EPictureFormat::Tiff;
  if (StartsWith(d, n, "BM", 2)) return EPictureFormat::Bmp;
  if (n >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6' &&
      (d[2] == ' ' || d[2] == '\t' || d[2] == '\n' || d[2] == '\r' || d[2] == '#'))
    return EPictureFormat::Pnm;
  return EPictureFormat::Unknown;
}

int ExifOrientationOfTiff(const std::uint8_t* d, std::size_t n) {
  if (n < 8) return 1;
  bool little;
  if (d[0] == 'I' && d[1] == 'I')
    little = true;
  else if (d[0] == 'M' && d[1] == 'M')
    little = false;
  else
    return 1;
  auto u16 = [&](std::size_t at) { return little ? Le16(d + at) : Be16(d + at); };
  auto u32 = [&](std::size_t at) { return little ? Le32(d + at) : Be32(d + at); };
  if (u16(2) != 42) return 1;
  const std::size_t ifd = u32(4);
  if (ifd < 8 || ifd > n - 2) return 1;
  const std::size_t count = u16(ifd);
  std::size_t at = ifd + 2;
  for (std::size_t k = 0; k < count; ++k, at += 12) {
    if (at > n || n - at < 12) return 1;
    if (u16(at) != 0x0112) continue;
    // SHORT, at least one value, held in the entry itself.
    if (u16(at + 2) != 3 || u32(at + 4) < 1) return 1;
    const std::uint32_t v = u16(at + 8);
    return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
  }
  return 1;
}

int JpegExifOrientation(const std::uint8_t* d, std::size_t n) {
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return 1;
  std::size_t at = 2;
  while (n - at >= 4) {
    if (d[at] != 0xFF) return 1;
    const std::uint8_t marker = d[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 1;  // the picture data: no metadata after it counts
    const std::size_t len = Be16(d + at + 2);
    if (len < 2 || len > n - at - 2) return 1;
    if (marker == 0xE1 && len >= 8 && std::memcmp(d + at + 4, "Exif\0\0", 6) == 0)
      return ExifOrientationOfTiff(d + at + 10, len - 8);
    at += 2 + len;
  }
  return 1;
}

int PngExifOrientation(const std::uint8_t* d, std::size_t n) {
  if (PictureFormatOf(d, n) != EPictureFormat::Png) return 1;
  std::size_t at = 8;
  while (n - at >= 12) {
    const std::size_t len = Be32(d + at);
    if (len > n - at - 12) return 1;  // data and CRC must fit
    const std::uint8_t* type = d + at + 4;
    if (std::memcmp(type, "eXIf", 4) == 0) return OrientationOfExifPayload(d + at + 8, len);
    if (std::memcmp(type, "IEND", 4) == 0) return 1;
    at += 12 + len;
  }
  return 1;
}

int WebPExifOrientation(const std::uint8_t* d, std::size_t n) {
  if (PictureFormatOf(d, n) != EPictureFormat::WebP) return 1;
  std::size_t at = 12;
  while (n - at >= 8) {
    const std::size_t len = Le32(d + at + 4);
    if (len > n - at - 8) return 1;
    if (std::memcmp(d + at, "EXIF", 4) == 0) return OrientationOfExifPayload(d + at + 8, len);
    at += 8 + len;
    if (len % 2 == 1) {  // chunks are padded to an even size
      if (at == n) return 1;
      ++at;
    }
  }
  return 1;
}

void ApplyOrientation(TGreyPicture& p, int o) {
  if (o < 2 || o > 8 || p.Width <= 0 || p.Height <= 0) return;
  const int w = p.Width, h = p.Height;
  const bool swap = o >= 5;
  const int ow = swap ? h : w, oh = swap ? w : h;
  std::vector<std::uint8_t> out(p.Pixels.size());
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      int sx = x, sy = y;
      switch (o) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
        default: break;
      }
      out[static_cast<std::size_t>(y) * static_cast<std::size_t>(ow) + static_cast<std::size_t>(x)] =
          p.Pixels[static_cast<std::size_t>(sy) * static_cast<std::size_t>(w) + static_cast<std::size_t>(sx)];
    }
  p.Width = ow;
  p.Height = oh;
  p.Pixels = std::move(out);
}

namespace picture_detail {

bool StartPicture(TGreyPicture& Out, std::uint64_t Width, std::uint64_t Height) {
  if (Width == 0 || Height == 0 || Width > kMaxPictureSide || Height > kMaxPictureSide ||
      Width * Height > kMaxPicturePixels)
    return false;
  Out.Width = static_cast<int>(Width);
  Out.Height = static_cast<int>(Height);
  Out.Pixels.assign(static_cast<std::size_t>(Width * Height), 255);
  return true;
}

// ------------------------------------------------------------------ BMP

bool DecodeBmp(const std::uint8_t* d, std::size_t n, TGreyPicture& Out) {
  if (n < 26 || !StartsWith(d, n, "BM", 2)) return false;
  const std::uint32_t dataAt = Le32(d + 10);
  const std::uint32_t headerSize = Le32(d + 14);
  if (headerSize < 12 || headerSize > n - 14) return false;
  std::int64_t width, height;
  std::uint32_t bpp, compression = 0, colours = 0;
  std::size_t paletteEntry = 4;
  if (headerSize == 12) {  // the old OS/2 header
    width = Le16(d + 18);
    height = Le16(d + 20);
    bpp = Le16(d + 24);
    paletteEntry = 3;
  } else {
    if (headerSize < 40) return false;
    width = static_cast<std::int32_t>(Le32(d + 18));
    height = static_cast<std::int32_t>(Le32(d + 22));
    bpp = Le16(d + 28);
    compression = Le32(d + 30);
    colours = Le32(d + 46);
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0) return false;
  // Channel masks: from the header (or right after a 40-byte one) for BITFIELDS, else fixed.
  std::uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  std::size_t paletteAt = 14 + headerSize;
  if (bpp == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  if (compression == 3) {
    if (bpp != 16 && bpp != 32) return false;
    const std::size_t at = 54;
    if (n < at + 12) return false;
    for (int k = 0; k < 3; ++k) masks[k] = Le32(d + at + 4 * static_cast<std::size_t>(k));
    if (headerSize == 40) paletteAt += 12;
  } else if (compression != 0) {
    return false;  // RLE and embedded JPEG/PNG are not read
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  std::uint8_t palette[256];
  std::memset(palette, 0, sizeof palette);
  if (bpp <= 8) {
    const std::uint32_t most = 1u << bpp;
    if (colours == 0 || colours > most) colours = most;
    if (paletteAt > n || (n - paletteAt) / paletteEntry < colours) return false;
    for (std::uint32_t k = 0; k < colours; ++k) {
      const std::uint8_t* e = d + paletteAt + k * paletteEntry;
      palette[k] = Luma(e[2], e[1], e[0]);
    }
  }
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
  if (dataAt > n || (n - dataAt) / stride < static_cast<std::uint64_t>(height)) return false;
  if (!StartPicture(Out, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) return false;
  struct TChannel {
    std::uint32_t Mask, Shift, Max;
  } ch[3];
  for (int k = 0; k < 3; ++k) {
    ch[k].Mask = masks[k];
    ch[k].Shift = masks[k] ? static_cast<std::uint32_t>(std::countr_zero(masks[k])) : 0;
    ch[k].Max = masks[k] ? masks[k] >> ch[k].Shift : 1;
  }
  auto channel = [&](std::uint32_t px, int k) -> std::uint32_t {
    if (ch[k].Mask == 0) return 0;
    const std::uint32_t v = (px & ch[k].Mask) >> ch[k].Shift;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) * 255 / ch[k].Max);
  };
  const std::size_t w = static_cast<std::size_t>(width);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const std::uint8_t* row = d + dataAt + y * stride;
    std::uint8_t* out = Out.Pixels.data() + (topDown ? y : static_cast<std::size_t>(height) - 1 - y) * w;
    for (std::size_t x = 0; x < w; ++x) {
      switch (bpp) {
        case 1: out[x] = palette[(row[x / 8] >> (7 - x % 8)) & 1]; break;
        case 4: out[x] = palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 15]; break;
        case 8: out[x] = palette[row[x]]; break;
        case 24: out[x] = Luma(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
        default: {
          const std::uint32_t px = bpp == 16 ? Le16(row + 2 * x) : Le32(row + 4 * x);
          out[x] = Luma(channel(px, 0), channel(px, 1), channel(px, 2));
        }
      }
    }
  }
  return true;
}

// ------------------------------------------------------------------ PNM (P1..P6)

namespace {

struct TPnmReader {
  const std::uint8_t* D;
  std::size_t N;
  std::size_t At = 0;

  void SkipSpace() {
    while (At < N) {
      if (D[At] == '#') {
        while (At < N && D[At] != '\n' && D[At] != '\r') ++At;
      } else if (D[At] == ' ' || D[At] == '\t' || D[At] == '\n' || D[At] == '\r' || D[At] == '\v' || D[At] == '\f') {
        ++At;
      } else {
        return;
      }
    }
  }
  // A decimal number; MaxDigits 1 reads the packed digits of plain bitmaps.
  bool Number(std::uint32_t& v, int maxDigits = 9) {
    SkipSpace();
    int digits = 0;
    v = 0;
    while (At < N && digits < maxDigits && D[At] >= '0' && D[At] <= '9') {
      v = v * 10 + static_cast<std::uint32_t>(D[At++] - '0');
      ++digits;
    }
    return digits > 0;
  }
};

}  // namespace

bool DecodePnm(const std::uint8_t* d, std::size_t n, TGreyPicture& Out) {
  if (PictureFormatOf(d, n) != EPictureFormat::Pnm) return false;
  const int kind = d[1] - '0';
  TPnmReader r{d, n, 2};
  std::uint32_t width, height, maxval = 1;
  if (!r.Number(width) || !r.Number(height)) return false;
  if (kind != 1 && kind != 4 && (!r.Number(maxval) || maxval == 0 || maxval > 65535)) return false;
  const bool binary = kind >= 4;
  if (binary) {
    if (r.At >= n) return false;
    ++r.At;  // the one whitespace byte before the samples
  }
  const std::size_t channels = kind == 3 || kind == 6 ? 3 : 1;
  const std::size_t sampleBytes = maxval > 255 ? 2 : 1;
  const std::uint64_t w = width, h = height;
  if (w == 0 || h == 0 || w > kMaxPictureSide || h > kMaxPictureSide) return false;
  if (binary) {
    const std::uint64_t need = kind == 4 ? (w + 7) / 8 * h : w * h * channels * sampleBytes;
    if (need > n - r.At) return false;
  }
  if (!StartPicture(Out, w, h)) return false;
  auto sample = [&](std::uint32_t& v) {
    if (!binary) return r.Number(v, kind == 1 ? 1 : 9) && v <= maxval;
    v = sampleBytes == 2 ? Be16(d + r.At) : d[r.At];
    r.At += sampleBytes;
    return v <= maxval;
  };
  auto scaled = [&](std::uint32_t v) { return static_cast<std::uint32_t>((static_cast<std::uint64_t>(v) * 255 + maxval / 2) / maxval); };
  for (std::size_t y = 0; y < h; ++y) {
    std::uint8_t* out = Out.Pixels.data() + y * static_cast<std::size_t>(w);
    if (kind == 4) {
      const std::uint8_t* row = d + r.At + y * ((w + 7) / 8);
      for (std::size_t x = 0; x < w; ++x) out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
      continue;
    }
    for (std::size_t x = 0; x < w; ++x) {
      std::uint32_t c[3] = {0, 0, 0};
      for (std::size_t k = 0; k < channels; ++k)
        if (!sample(c[k])) return false;
      if (kind == 1)
        out[x] = c[0] ? 0 : 255;
      else if (channels == 1)
        out[x] = static_cast<std::uint8_t>(scaled(c[0]));
      else
        out[x] = Luma(scaled(c[0]), scaled(c[1]), scaled(c[2]));
    }
  }
  return true;
}

}  // namespace picture_detail

}  // namespace pelcrow
