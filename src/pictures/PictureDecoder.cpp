#include "pictures/PictureDecoder.h"

#include <gif_lib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "pictures/PictureDecoderParts.h"
#include "platform/FileSystem.h"
#include "platform/WholeFile.h"

namespace pelcrow {

using namespace picture_detail;

namespace {

// Files larger than this are no pictures worth comparing.
constexpr std::int64_t kMaxPictureFile = 256LL << 20;

// ------------------------------------------------------------------ JPEG

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// JpegDecodeRaw. Only plain data lives between the setjmp and the jump (the state below, in
// memory), so no destructor is skipped.
struct TJpegState {
  jpeg_decompress_struct Info;
  jpeg_error_mgr Errors;
  std::jmp_buf Jump;
  bool CutOff;  // the data ended before the picture did
  const unsigned char* Data;
  unsigned long Size;
  unsigned char* Pixels;  // malloc'ed, Components bytes a pixel
  int Width, Height, Components;
  bool Inverted;  // Adobe CMYK, stored inverted
};

TJpegState* StateOf(j_common_ptr c) {
  // Errors is not the first member: find the state through the client field instead.
  return static_cast<TJpegState*>(c->client_data);
}

void JpegFail(j_common_ptr c) { std::longjmp(StateOf(c)->Jump, 1); }

void JpegMessage(j_common_ptr c, int level) {
  if (level == -1 && c->err->msg_code == JWRN_JPEG_EOF) StateOf(c)->CutOff = true;
}

void JpegQuiet(j_common_ptr) {}

// Everything that may end in JpegFail. False without a picture.
bool JpegSteps(TJpegState* s) {
  jpeg_decompress_struct* info = &s->Info;
  jpeg_create_decompress(info);
  info->client_data = s;
  // A progressive picture keeps all its coefficients; a huge one fails instead of filling memory.
  info->mem->max_memory_to_use = 512L << 20;
  jpeg_mem_src(info, s->Data, s->Size);
  if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return false;
  if (static_cast<std::uint64_t>(info->image_width) > kMaxPictureSide ||
      static_cast<std::uint64_t>(info->image_height) > kMaxPictureSide)
    return false;
  const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  info->out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
  // The smallest DCT scale that keeps the shorter side at kPictureDecodeSide.
  const unsigned shorter = std::min(info->image_width, info->image_height);
  info->scale_denom = 8;
  info->scale_num = 8;
  for (unsigned num = 1; num < 8; ++num)
    if (shorter * num >= static_cast<unsigned>(kPictureDecodeSide) * 8u) {
      info->scale_num = num;
      break;
    }
  jpeg_start_decompress(info);
  s->Width = static_cast<int>(info->output_width);
  s->Height = static_cast<int>(info->output_height);
  s->Components = info->output_components;
  s->Inverted = info->saw_Adobe_marker;
  if (s->Components != (cmyk ? 4 : 1)) return false;
  const std::uint64_t pixels = static_cast<std::uint64_t>(s->Width) * static_cast<std::uint64_t>(s->Height);
  if (s->Width <= 0 || s->Height <= 0 || pixels > kMaxPicturePixels) return false;
  const std::size_t stride = static_cast<std::size_t>(s->Width) * static_cast<std::size_t>(s->Components);
  s->Pixels = static_cast<unsigned char*>(std::malloc(stride * static_cast<std::size_t>(s->Height)));
  if (!s->Pixels) return false;
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = s->Pixels + info->output_scanline * stride;
    if (jpeg_read_scanlines(info, &row, 1) != 1) return false;
  }
  // A cut-off file decodes to grey past its end: not the picture, so no hash of it.
  return !s->CutOff;
}

bool JpegDecodeRaw(TJpegState* s) {
  if (setjmp(s->Jump)) {
    jpeg_destroy_decompress(&s->Info);
    std::free(s->Pixels);
    s->Pixels = nullptr;
    return false;
  }
  const bool ok = JpegSteps(s);
  jpeg_destroy_decompress(&s->Info);
  if (!ok) {
    std::free(s->Pixels);
    s->Pixels = nullptr;
  }
  return ok;
}

bool DecodeJpeg(const std::uint8_t* d, std::size_t n, TGreyPicture& Out) {
  TJpegState s;
  std::memset(&s, 0, sizeof s);
  s.Info.err = jpeg_std_error(&s.Errors);
  s.Errors.error_exit = JpegFail;
  s.Errors.emit_message = JpegMessage;
  s.Errors.output_message = JpegQuiet;
  s.Info.client_data = &s;
  s.Data = d;
  s.Size = static_cast<unsigned long>(n);
  if (!JpegDecodeRaw(&s)) return false;
  Out.Width = s.Width;
  Out.Height = s.Height;
  const std::size_t count = static_cast<std::size_t>(s.Width) * static_cast<std::size_t>(s.Height);
  if (s.Components == 1) {
    Out.Pixels.assign(s.Pixels, s.Pixels + count);
  } else {
    Out.Pixels.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
      const unsigned char* p = s.Pixels + 4 * k;
      std::uint32_t c = p[0], m = p[1], y = p[2], key = p[3];
      if (!s.Inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        key = 255 - key;
      }
      // Inverted CMYK: each byte is the share of light the ink lets through.
      Out.Pixels[k] = Luma(c * key / 255, m * key / 255, y * key / 255);
    }
  }
  std::free(s.Pixels);
  ApplyOrientation(Out, JpegExifOrientation(d, n));
  return true;
}

// ------------------------------------------------------------------ PNG

// Sets Out from 8-bit RGBA rows laid over white.
void FromRgba(const std::uint8_t* rgba, std::size_t count, TGreyPicture& Out) {
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint8_t* p = rgba + 4 * k;
    Out.Pixels[k] = OverWhite(Luma(p[0], p[1], p[2]), p[3]);
  }
}

bool DecodePng(const std::uint8_t* d, std::size_t n, TGreyPicture& Out) {
  // The simplified API keeps its own setjmp inside libpng and stores warnings and errors in the
  // image instead of printing them.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, d, n)) {
    png_image_free(&image);
    return false;
  }
  // 16-bit samples are sRGB-encoded like 8-bit ones unless the file says otherwise.
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  image.format = PNG_FORMAT_RGBA;
  TGreyPicture out;
  if (!StartPicture(out, image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) || PNG_IMAGE_FAILED(image)) {
    png_image_free(&image);
    return false;
  }
  png_image_free(&image);
  FromRgba(rgba.data(), out.Pixels.size(), out);
  ApplyOrientation(out, PngExifOrientation(d, n));
  Out = std::move(out);
  return true;
}

// ------------------------------------------------------------------ GIF (the first frame)

struct TMemorySource {
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t At;
};

int GifRead(GifFileType* gif, GifByteType* buf, int len) {
  auto* src = static_cast<TMemorySource*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(len, 0)), src->Size - src->At);
  std::memcpy(buf, src->Data + src->At, n);
  src->At += n;
  return static_cast<int>(n);
}

bool GifFirstFrame(GifFileType* gif, TGreyPicture& Out) {
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    if (type == TERMINATE_RECORD_TYPE) return false;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return false;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (ext)
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return false;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0 || desc.Width <= 0 || desc.Height <= 0) return false;
    const std::uint64_t canvasW = gif->SWidth > 0 ? static_cast<std::uint64_t>(gif->SWidth) : static_cast<std::uint64_t>(desc.Width);
    const std::uint64_t canvasH = gif->SHeight > 0 ? static_cast<std::uint64_t>(gif->SHeight) : static_cast<std::uint64_t>(desc.Height);
    if (static_cast<std::uint64_t>(desc.Width) * static_cast<std::uint64_t>(desc.Height) > kMaxPicturePixels) return false;
    if (!StartPicture(Out, canvasW, canvasH)) return false;
    std::uint8_t luma[256];
    for (int k = 0; k < 256; ++k) {
      const GifColorType& c = map->Colors[std::min(k, map->ColorCount - 1)];
      luma[k] = k < map->ColorCount ? Luma(c.Red, c.Green, c.Blue) : 0;
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass)
      for (int y = desc.Interlace ? kStart[pass] : 0; y < desc.Height; y += desc.Interlace ? kStep[pass] : 1) {
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return false;
        const std::int64_t cy = static_cast<std::int64_t>(desc.Top) + y;
        if (cy < 0 || cy >= Out.Height) continue;
        for (int x = 0; x < desc.Width; ++x) {
          const std::int64_t cx = static_cast<std::int64_t>(desc.Left) + x;
          if (cx < 0 || cx >= Out.Width || line[static_cast<std::size_t>(x)] == transparent) continue;
          Out.Pixels[static_cast<std::size_t>(cy) * static_cast<std::size_t>(Out.Width) + static_cast<std::size_t>(cx)] =
              luma[line[static_cast<std::size_t>(x)]];
        }
      }
    return true;
  }
}

bool DecodeGif(const std::uint8_t* d, std::size_t n, TGreyPicture& Out) {
  TMemorySource src{d, n, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&src, GifRead, &error);
  if (!gif) return false;
  const bool ok = GifFirstFrame(gif, Out);
  DGifCloseFile(gif, &error);
  return ok;
}

// ------------------------------------------------------------------ WebP

bool DecodeWebP(const std::uint8_t* d, std::size_t n, TGreyPicture& Out) {
  int w = 0, h = 0;
  if (!WebPGetInfo(d, n, &w, &h)) return false;
  TGreyPicture out;
  if (!StartPicture(out, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) return false;
  std::uint8_t* rgba = WebPDecodeRGBA(d, n, &w, &h);
  if (!rgba) return false;
  if (static_cast<std::size_t>(w) * static_cast<std::size_t>(h) == out.Pixels.size()) FromRgba(rgba, out.Pixels.size(), out);
  WebPFree(rgba);
  if (static_cast<std::size_t>(w) * static_cast<std::size_t>(h) != out.Pixels.size()) return false;
  ApplyOrientation(out, WebPExifOrientation(d, n));
  Out = std::move(out);
  return true;
}

// ------------------------------------------------------------------ TIFF (the first page)

struct TTiffSource {
  TMemorySource Mem;
  bool Failed;
};

tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t len) {
  auto* src = static_cast<TTiffSource*>(h);
  if (len < 0) return 0;
  const std::size_t n = std::min(static_cast<std::size_t>(len), src->Mem.Size - std::min(src->Mem.At, src->Mem.Size));
  std::memcpy(buf, src->Mem.Data + src->Mem.At, n);
  src->Mem.At += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return 0; }
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* src = static_cast<TTiffSource*>(h);
  const std::uint64_t base = whence == SEEK_CUR ? src->Mem.At : whence == SEEK_END ? src->Mem.Size : 0;
  const std::uint64_t to = base + off;
  if (to < base || to > src->Mem.Size) return static_cast<toff_t>(-1);
  src->Mem.At = static_cast<std::size_t>(to);
  return to;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TTiffSource*>(h)->Mem.Size; }
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

// Keeps libtiff's messages off stderr; an error marks the picture as not decoded.
int TiffError(TIFF*, void* user, const char*, const char*, va_list) {
  if (user) static_cast<TTiffSource*>(user)->Failed = true;
  return 1;
}
int TiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

bool TiffPage(TIFF* tif, TTiffSource& src, TGreyPicture& Out) {
  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) return false;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  char message[1024];
  if (!TIFFRGBAImageOK(tif, message)) return false;
  TGreyPicture out;
  if (!StartPicture(out, w, h)) return false;
  std::vector<std::uint32_t> raster(out.Pixels.size());
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, tif, 1, message)) return false;
  // Rows as stored; the orientation is applied below like every other format's.
  img.orientation = ORIENTATION_TOPLEFT;
  img.req_orientation = ORIENTATION_TOPLEFT;
  const int got = TIFFRGBAImageGet(&img, raster.data(), w, h);
  TIFFRGBAImageEnd(&img);
  if (!got || src.Failed) return false;
  for (std::size_t k = 0; k < raster.size(); ++k) {
    const std::uint32_t p = raster[k];
    // libtiff hands back premultiplied colours.
    const std::uint32_t a = TIFFGetA(p);
    out.Pixels[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, Luma(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)) + (255 - a)));
  }
  ApplyOrientation(out, orientation);
  Out = std::move(out);
  return true;
}

bool DecodeTiff(const std::uint8_t* d, std::size_t n, TGreyPicture& Out) {
  TTiffSource src{{d, n, 0}, false};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, &src);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxPicturePixels * 4));
  TIFF* tif = TIFFClientOpenExt("picture", "rm", &src, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                                TiffUnmap, options);
  TIFFOpenOptionsFree(options);
  if (!tif) return false;
  const bool ok = TiffPage(tif, src, Out);
  TIFFClose(tif);
  return ok;
}

bool Decode(const std::string& Path, TGreyPicture& Out) { return DecodePictureFile(Path, Out); }

}  // namespace

bool DecodePicture(const std::uint8_t* Data, std::size_t Size, TGreyPicture& Out) {
  TGreyPicture out;
  bool ok = false;
  switch (PictureFormatOf(Data, Size)) {
    case EPictureFormat::Jpeg: ok = DecodeJpeg(Data, Size, out); break;
    case EPictureFormat::Png: ok = DecodePng(Data, Size, out); break;
    case EPictureFormat::Gif: ok = DecodeGif(Data, Size, out); break;
    case EPictureFormat::WebP: ok = DecodeWebP(Data, Size, out); break;
    case EPictureFormat::Tiff: ok = DecodeTiff(Data, Size, out); break;
    case EPictureFormat::Bmp: ok = DecodeBmp(Data, Size, out); break;
    case EPictureFormat::Pnm: ok = DecodePnm(Data, Size, out); break;
    case EPictureFormat::Unknown: break;
  }
  if (!ok || out.Width <= 0 || out.Height <= 0 ||
      out.Pixels.size() != static_cast<std::size_t>(out.Width) * static_cast<std::size_t>(out.Height))
    return false;
  Out = std::move(out);
  return true;
}

bool DecodePictureFile(const std::string& Path, TGreyPicture& Out, EPictureFormat* Format) {
  if (Format) *Format = EPictureFormat::Unknown;
  std::string bytes;
  const int err = platform::ReadWholeFile(Path, bytes, kMaxPictureFile);
  if (err == EFBIG && Format) {
    // Too large to decode, yet its kind still decides who may try.
    platform::TReadOnlyFile f;
    std::uint8_t head[16];
    const std::int64_t got = f.Open(Path, false) == 0 ? f.Read(head, sizeof head) : 0;
    *Format = PictureFormatOf(head, got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  if (err != 0) return false;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (Format) *Format = PictureFormatOf(data, bytes.size());
  return DecodePicture(data, bytes.size(), Out);
}

TPictureDecoder PictureDecoder() { return &Decode; }

}  // namespace pelcrow
