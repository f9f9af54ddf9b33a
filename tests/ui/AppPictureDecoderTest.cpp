// The app's picture decoder: a format the programs' own decoder knows hashes exactly as the command
// line hashes it, also when it fails there; only a format it does not know goes to Qt's readers.
#include <QBuffer>
#include <QImage>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/SimilarPictures.h"
#include "pictures/PictureDecoder.h"
#include "ui/AppPictureDecoder.h"

namespace {

std::string Encoded(const QImage& img, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!img.save(&buffer, format)) return {};
  return bytes.toStdString();
}

}  // namespace

class AppPictureDecoderTest : public QObject {
  Q_OBJECT

 private slots:
  void TheFileDecidesTheDecoder() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage img(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) img.setPixel(x, y, qRgb(x * 4, y * 5, 128));
    const std::string base = dir.path().toStdString() + "/";
    auto write = [&](const std::string& name, const std::string& bytes) {
      std::ofstream(base + name, std::ios::binary) << bytes;
      return base + name;
    };
    const std::string png = Encoded(img, "PNG");
    const std::string ico = Encoded(img, "ICO");
    if (ico.empty()) QSKIP("no ICO writer among Qt's image plug-ins");

    const pelcrow::TPictureDecoder app = pelcrow::AppPictureDecoder();
    pelcrow::TGreyPicture fromApp, fromOwn;
    // A PNG named like a JPEG: the bytes choose, and both programs get the very same pixels.
    const std::string misnamed = write("png.jpg", png);
    QVERIFY(app(misnamed, fromApp));
    QVERIFY(pelcrow::DecodePictureFile(misnamed, fromOwn));
    QCOMPARE(fromApp.Pixels, fromOwn.Pixels);
    QCOMPARE(pelcrow::PerceptualHash(fromApp), pelcrow::PerceptualHash(fromOwn));
    // A cut-off PNG fails in both; Qt's reader, which returns what it got, is not asked.
    const std::string cut = write("cut.png", png.substr(0, png.size() / 2));
    QVERIFY(!pelcrow::DecodePictureFile(cut, fromOwn));
    QVERIFY(!app(cut, fromApp));
    // An icon only the app reads.
    const std::string icon = write("icon.ico", ico);
    pelcrow::EPictureFormat format = pelcrow::EPictureFormat::Png;
    QVERIFY(!pelcrow::DecodePictureFile(icon, fromOwn, &format));
    QCOMPARE(static_cast<int>(format), static_cast<int>(pelcrow::EPictureFormat::Unknown));
    QVERIFY(app(icon, fromApp));
    QCOMPARE(fromApp.Width, 64);
    QCOMPARE(fromApp.Height, 48);
  }
};

QTEST_MAIN(AppPictureDecoderTest)
#include "AppPictureDecoderTest.moc"
