// The programs' picture decoder: the EXIF orientation parser on hand-made blocks, and the
// formats against pictures another implementation wrote (Qt's encoders, libjpeg for CMYK),
// compared with what Qt's readers make of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "pictures/PictureDecoder.h"

#ifdef PELCROW_TEST_QT_PICTURES
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTransform>

#include <jpeglib.h>
#endif

namespace pelcrow {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A TIFF block with one IFD holding Entries (tag, type, count, value as it sits in the entry).
struct TEntry {
  std::uint16_t Tag, Type;
  std::uint32_t Count, Value;
};
Bytes TiffBlock(bool little, const std::vector<TEntry>& entries, std::uint32_t ifdAt = 8) {
  Bytes b;
  auto u16 = [&](std::uint32_t v) {
    if (little) {
      b.push_back(static_cast<std::uint8_t>(v));
      b.push_back(static_cast<std::uint8_t>(v >> 8));
    } else {
      b.push_back(static_cast<std::uint8_t>(v >> 8));
      b.push_back(static_cast<std::uint8_t>(v));
    }
  };
  auto u32 = [&](std::uint32_t v) {
    if (little) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    } else {
      u16(v >> 16);
      u16(v & 0xFFFF);
    }
  };
  b.push_back(little ? 'I' : 'M');
  b.push_back(little ? 'I' : 'M');
  u16(42);
  u32(ifdAt);
  u16(static_cast<std::uint32_t>(entries.size()));
  for (const TEntry& e : entries) {
    u16(e.Tag);
    u16(e.Type);
    u32(e.Count);
    if (e.Type == 3) {  // a SHORT sits in the first two bytes of the value field
      u16(e.Value);
      u16(0);
    } else {
      u32(e.Value);
    }
  }
  u32(0);
  return b;
}

// A JPEG head: SOI, then the segments (marker, payload), then SOS.
Bytes JpegHead(const std::vector<std::pair<std::uint8_t, Bytes>>& segments) {
  Bytes b = {0xFF, 0xD8};
  for (const auto& [marker, payload] : segments) {
    b.push_back(0xFF);
    b.push_back(marker);
    const std::size_t len = payload.size() + 2;
    b.push_back(static_cast<std::uint8_t>(len >> 8));
    b.push_back(static_cast<std::uint8_t>(len));
    b.insert(b.end(), payload.begin(), payload.end());
  }
  for (std::uint8_t v : {0xFF, 0xDA, 0x00, 0x02}) b.push_back(v);
  return b;
}

Bytes ExifPayload(const Bytes& tiff) {
  Bytes p = {'E', 'x', 'i', 'f', 0, 0};
  p.insert(p.end(), tiff.begin(), tiff.end());
  return p;
}

TEST(PictureDecoderTest, ExifOrientationIsReadSafely) {
  const Bytes app0 = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  const Bytes exif6 = ExifPayload(TiffBlock(true, {{0x0100, 4, 1, 640}, {0x0112, 3, 1, 6}}));
  Bytes cutIfd = ExifPayload(TiffBlock(false, {{0x0112, 3, 1, 3}}));
  cutIfd.resize(cutIfd.size() - 12);  // the entry's last bytes and the next-IFD offset are gone
  const struct {
    const char* Name;
    Bytes Jpeg;
    int Orientation;
  } cases[] = {
      {"little-endian after another tag", JpegHead({{0xE0, app0}, {0xE1, exif6}}), 6},
      {"big-endian", JpegHead({{0xE1, ExifPayload(TiffBlock(false, {{0x0112, 3, 1, 8}}))}}), 8},
      {"no Exif block", JpegHead({{0xE0, app0}}), 1},
      {"an APP1 that is not Exif", JpegHead({{0xE1, Bytes{'h', 't', 't', 'p', 0}}}), 1},
      {"out of range", JpegHead({{0xE1, ExifPayload(TiffBlock(true, {{0x0112, 3, 1, 9}}))}}), 1},
      {"zero", JpegHead({{0xE1, ExifPayload(TiffBlock(true, {{0x0112, 3, 1, 0}}))}}), 1},
      {"not a SHORT", JpegHead({{0xE1, ExifPayload(TiffBlock(true, {{0x0112, 4, 1, 6}}))}}), 1},
      {"IFD beyond the block", JpegHead({{0xE1, ExifPayload(TiffBlock(true, {{0x0112, 3, 1, 6}}, 4000))}}), 1},
      {"IFD cut short", JpegHead({{0xE1, cutIfd}}), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(JpegExifOrientation(c.Jpeg.data(), c.Jpeg.size()), c.Orientation) << c.Name;

  // A segment length running past the end, and the same block after the picture data.
  Bytes lying = JpegHead({{0xE1, exif6}});
  lying[4] = 0x7F;
  EXPECT_EQ(JpegExifOrientation(lying.data(), lying.size()), 1);
  Bytes late = JpegHead({});
  const Bytes after = JpegHead({{0xE1, exif6}});
  late.insert(late.end(), after.begin() + 2, after.end());
  EXPECT_EQ(JpegExifOrientation(late.data(), late.size()), 1);
  // Every cut of a good block stays inside it.
  const Bytes good = JpegHead({{0xE0, app0}, {0xE1, exif6}});
  for (std::size_t n = 0; n < good.size(); ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    const int o = JpegExifOrientation(cut.data(), cut.size());
    EXPECT_TRUE(o == 1 || o == 6) << n;
  }
}

TEST(PictureDecoderTest, OrientationTurnsAndMirrors) {
  // 3 x 2:  a b c / d e f
  const TGreyPicture p{3, 2, {1, 2, 3, 4, 5, 6}};
  const struct {
    int Orientation, Width;
    std::vector<std::uint8_t> Pixels;
  } cases[] = {
      {1, 3, {1, 2, 3, 4, 5, 6}}, {2, 3, {3, 2, 1, 6, 5, 4}}, {3, 3, {6, 5, 4, 3, 2, 1}}, {4, 3, {4, 5, 6, 1, 2, 3}},
      {5, 2, {1, 4, 2, 5, 3, 6}}, {6, 2, {4, 1, 5, 2, 6, 3}}, {7, 2, {6, 3, 5, 2, 4, 1}}, {8, 2, {3, 6, 2, 5, 1, 4}},
  };
  for (const auto& c : cases) {
    TGreyPicture q = p;
    ApplyOrientation(q, c.Orientation);
    EXPECT_EQ(q.Width, c.Width) << c.Orientation;
    EXPECT_EQ(q.Height, 6 / c.Width) << c.Orientation;
    EXPECT_EQ(q.Pixels, c.Pixels) << c.Orientation;
  }
}

TEST(PictureDecoderTest, DamagedOrUnknownBytesDoNotDecode) {
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "not a picture at all"},
      {"JPEG signature only", "\xFF\xD8\xFF"},
      {"PNG signature only", "\x89PNG\r\n\x1A\n"},
      {"GIF header only", "GIF89a\x10\x00\x10\x00"},
      {"BMP claiming a huge picture", std::string("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\xFF\xFF\0\0\xFF\xFF\0\0\1\0\x18\0", 30) +
                                          std::string(24, '\0')},
      {"PGM with too few samples", "P5\n4 4\n255\nabc"},
      {"PPM with a zero size", "P6\n0 4\n255\n"},
      {"plain PGM with a sample above its maximum", "P2\n1 1\n10\n11\n"},
  };
  for (const auto& c : cases) {
    TGreyPicture out;
    EXPECT_FALSE(DecodePicture(reinterpret_cast<const std::uint8_t*>(c.Bytes.data()), c.Bytes.size(), out)) << c.Name;
  }
  TGreyPicture out;
  test::TTempDir dir;
  EPictureFormat format = EPictureFormat::Png;
  EXPECT_FALSE(DecodePictureFile(dir / "missing.png", out, &format));
  EXPECT_EQ(format, EPictureFormat::Unknown);
}

TEST(PictureDecoderTest, PnmAndBmpReadHere) {
  const struct {
    const char* Name;
    std::string Bytes;
    int Width, Height;
    std::vector<std::uint8_t> Pixels;
  } cases[] = {
      {"P5 with a comment", "P5\n# made by hand\n2 1\n255\n\x10\x80", 2, 1, {0x10, 0x80}},
      {"P5 16-bit", std::string("P5 1 1 65535\n\xFF\xFF", 15), 1, 1, {255}},
      {"P2 scaled", "P2\n2 1\n4\n0 4\n", 2, 1, {0, 255}},
      {"P1 packed digits", "P1\n3 1\n010\n", 3, 1, {255, 0, 255}},
      {"P4", std::string("P4\n3 1\n\x40", 8), 3, 1, {255, 0, 255}},
      {"P6 white and red", std::string("P6\n2 1\n255\n\xFF\xFF\xFF\xFF\x00\x00", 17), 2, 1, {255, 77}},
      // 24-bit, bottom-up, rows padded to four bytes: blue then white on the lower row.
      {"BMP 24-bit",
       std::string("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x18\0\0\0\0\0", 34) + std::string(20, '\0') +
           std::string("\xFF\0\0\xFF\xFF\xFF\0\0" "\0\0\0\0\0\0\0\0", 16),
       2, 2, {0, 0, 29, 255}},
  };
  for (const auto& c : cases) {
    TGreyPicture out;
    ASSERT_TRUE(DecodePicture(reinterpret_cast<const std::uint8_t*>(c.Bytes.data()), c.Bytes.size(), out)) << c.Name;
    EXPECT_EQ(out.Width, c.Width) << c.Name;
    EXPECT_EQ(out.Height, c.Height) << c.Name;
    EXPECT_EQ(out.Pixels, c.Pixels) << c.Name;
  }
}

#ifdef PELCROW_TEST_QT_PICTURES

// A picture telling every turn and mirror apart: a gradient, a bright block top left, a dark one
// lower right.
QImage Reference(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int g = 40 + 120 * x / w + 60 * y / h;
      if (x < w / 4 && y < h / 3) g = 250;
      if (x > w * 2 / 3 && y > h / 2) g = 10;
      img.setPixel(x, y, qRgb(g, std::min(255, g + 5), std::max(0, g - 5)));
    }
  return img;
}

Bytes Encoded(const QImage& img, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buffer, format, quality)) << format;
  return Bytes(bytes.begin(), bytes.end());
}

// What Qt's readers make of the bytes, as grey.
TGreyPicture QtDecoded(const Bytes& bytes) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  QImage img = reader.read();
  EXPECT_FALSE(img.isNull()) << reader.errorString().toStdString();
  if (img.hasAlphaChannel()) {
    QImage white(img.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    QPainter(&white).drawImage(0, 0, img);
    img = white;
  }
  img = img.convertToFormat(QImage::Format_Grayscale8);
  TGreyPicture p{img.width(), img.height(), {}};
  for (int y = 0; y < img.height(); ++y) p.Pixels.insert(p.Pixels.end(), img.constScanLine(y), img.constScanLine(y) + img.width());
  return p;
}

TGreyPicture Decoded(const Bytes& bytes) {
  TGreyPicture p;
  EXPECT_TRUE(DecodePicture(bytes.data(), bytes.size(), p));
  return p;
}

// Mean absolute difference of two pictures of one size, 255 when the sizes differ.
double Difference(const TGreyPicture& a, const TGreyPicture& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.Pixels.empty()) return 255;
  double sum = 0;
  for (std::size_t k = 0; k < a.Pixels.size(); ++k) sum += std::abs(int(a.Pixels[k]) - int(b.Pixels[k]));
  return sum / static_cast<double>(a.Pixels.size());
}

Bytes WithExif(const Bytes& jpeg, bool little, int orientation) {
  const Bytes payload = ExifPayload(TiffBlock(little, {{0x0112, 3, 1, static_cast<std::uint32_t>(orientation)}}));
  Bytes segment = {0xFF, 0xE1, static_cast<std::uint8_t>((payload.size() + 2) >> 8), static_cast<std::uint8_t>(payload.size() + 2)};
  segment.insert(segment.end(), payload.begin(), payload.end());
  Bytes out = jpeg;
  out.insert(out.begin() + 2, segment.begin(), segment.end());
  return out;
}

TEST(PictureDecoderTest, EachExifOrientationShowsAsQtShowsIt) {
  const Bytes stored = Encoded(Reference(96, 64), "JPEG", 95);
  std::vector<TGreyPicture> shown;
  for (bool little : {true, false})
    for (int o = 1; o <= 8; ++o) {
      const Bytes file = WithExif(stored, little, o);
      const TGreyPicture ours = Decoded(file);
      EXPECT_LT(Difference(ours, QtDecoded(file)), 4) << "orientation " << o << (little ? " II" : " MM");
      if (little) shown.push_back(ours);
    }
  // The eight are told apart: no two of them alike.
  for (std::size_t i = 0; i < shown.size(); ++i)
    for (std::size_t j = i + 1; j < shown.size(); ++j) EXPECT_GT(Difference(shown[i], shown[j]), 20) << i + 1 << " " << j + 1;
}

TEST(PictureDecoderTest, FormatsDecodeAsQtReadsThem) {
  const QImage ref = Reference(120, 80);
  QImage transparent = ref.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < 40; ++y)
    for (int x = 60; x < 120; ++x) transparent.setPixel(x, y, qRgba(0, 0, 0, x < 90 ? 0 : 128));
  const struct {
    const char* Name;
    Bytes File;
    double Tolerance;
  } cases[] = {
      {"PNG RGB", Encoded(ref, "PNG"), 2},
      {"PNG grey", Encoded(ref.convertToFormat(QImage::Format_Grayscale8), "PNG"), 1},
      {"PNG palette", Encoded(ref.convertToFormat(QImage::Format_Indexed8), "PNG"), 2},
      {"PNG 16-bit", Encoded(ref.convertToFormat(QImage::Format_RGBA64), "PNG"), 2},
      {"PNG with transparency", Encoded(transparent, "PNG"), 2},
      {"JPEG q90", Encoded(ref, "JPEG", 90), 3},
      {"BMP", Encoded(ref, "BMP"), 2},
      {"BMP palette", Encoded(ref.convertToFormat(QImage::Format_Indexed8), "BMP"), 2},
      {"PPM", Encoded(ref, "PPM"), 2},
      {"PGM", Encoded(ref.convertToFormat(QImage::Format_Grayscale8), "PGM"), 1},
  };
  for (const auto& c : cases) {
    const TGreyPicture ours = Decoded(c.File);
    EXPECT_LT(Difference(ours, QtDecoded(c.File)), c.Tolerance) << c.Name;
  }
  // Transparent parts lie over white, whatever colour they hide.
  const TGreyPicture withAlpha = Decoded(Encoded(transparent, "PNG"));
  ASSERT_EQ(withAlpha.Width, 120);
  EXPECT_EQ(withAlpha.Pixels[10 * 120 + 70], 255);
  EXPECT_NEAR(withAlpha.Pixels[10 * 120 + 100], 128, 2);
}

TEST(PictureDecoderTest, LargeJpegDecodesReducedButWhole) {
  const QImage big = Reference(1600, 1200);
  const Bytes file = Encoded(big, "JPEG", 90);
  const TGreyPicture ours = Decoded(file);
  // An eighth would be 150: the smallest scale that keeps 128 a side is a quarter... or less.
  EXPECT_GE(std::min(ours.Width, ours.Height), kPictureDecodeSide);
  EXPECT_LT(ours.Width, 1600 / 2);
  EXPECT_EQ(ours.Width * 3, ours.Height * 4);
  const QImage scaled = big.scaled(ours.Width, ours.Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_LT(Difference(ours, Decoded(Encoded(scaled, "PNG"))), 4);
}

TEST(PictureDecoderTest, CutOffFilesDoNotDecode) {
  const QImage ref = Reference(200, 150);
  for (const char* format : {"PNG", "JPEG", "BMP", "PPM"}) {
    Bytes file = Encoded(ref, format, 90);
    file.resize(file.size() * 2 / 3);
    TGreyPicture out;
    EXPECT_FALSE(DecodePicture(file.data(), file.size(), out)) << format;
  }
  // A progressive JPEG too, which libjpeg reads whole before the first row.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "JPEG");
  writer.setProgressiveScanWrite(true);
  ASSERT_TRUE(writer.write(ref));
  Bytes file(bytes.begin(), bytes.begin() + bytes.size() / 2);
  TGreyPicture out;
  EXPECT_FALSE(DecodePicture(file.data(), file.size(), out));
}

// Adobe's CMYK JPEGs store the inks inverted; libjpeg writes the Adobe marker that says so.
Bytes CmykJpeg(const QImage& ref) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(ref.width());
  info.image_height = static_cast<JDIMENSION>(ref.height());
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(ref.width()) * 4);
  for (int y = 0; y < ref.height(); ++y) {
    for (int x = 0; x < ref.width(); ++x) {
      const QRgb c = ref.pixel(x, y);
      // Full black ink share taken out (K), the rest as C, M, Y; inverted: 255 is no ink.
      const int k = 255 - std::max({qRed(c), qGreen(c), qBlue(c)});
      const int rest = 255 - k;
      auto ink = [&](int v) { return rest == 0 ? 0 : 255 - (rest - v) * 255 / rest; };
      unsigned char* p = &row[static_cast<std::size_t>(x) * 4];
      p[0] = static_cast<unsigned char>(ink(qRed(c)));
      p[1] = static_cast<unsigned char>(ink(qGreen(c)));
      p[2] = static_cast<unsigned char>(ink(qBlue(c)));
      p[3] = static_cast<unsigned char>(255 - k);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

TEST(PictureDecoderTest, CmykJpegDecodesAsQtReadsIt) {
  const QImage ref = Reference(120, 80);
  const Bytes file = CmykJpeg(ref);
  const TGreyPicture ours = Decoded(file);
  EXPECT_LT(Difference(ours, QtDecoded(file)), 4);
  EXPECT_LT(Difference(ours, Decoded(Encoded(ref, "PNG"))), 6);
}

#endif

}  // namespace
}  // namespace pelcrow
