#include "ui/AppPictureDecoder.h"

#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QString>

#include <cstring>

#include "pictures/PictureDecoder.h"

namespace pelcrow {

namespace {

bool Decode(const std::string& Path, TGreyPicture& Out) {
  EPictureFormat format = EPictureFormat::Unknown;
  if (DecodePictureFile(Path, Out, &format)) return true;
  // A format of our own decoder that fails there is not handed on: it would hash differently here.
  return format == EPictureFormat::Unknown && DecodePictureWithQt(Path, Out);
}

}  // namespace

bool DecodePictureWithQt(const std::string& Path, TGreyPicture& Out) {
  QImageReader reader(QString::fromStdString(Path));
  reader.setAutoTransform(true);
  // A picture claiming a huge size is not worth the memory.
  reader.setAllocationLimit(256);
  const QSize size = reader.size();
  if (size.isValid() && size.width() > 2 * kPictureDecodeSide && size.height() > 2 * kPictureDecodeSide)
    reader.setScaledSize(size.scaled(kPictureDecodeSide, kPictureDecodeSide, Qt::KeepAspectRatioByExpanding));
  QImage image = reader.read();
  if (image.isNull()) return false;
  image = image.convertToFormat(QImage::Format_Grayscale8);
  if (image.isNull()) return false;
  Out.Width = image.width();
  Out.Height = image.height();
  Out.Pixels.resize(static_cast<std::size_t>(Out.Width) * static_cast<std::size_t>(Out.Height));
  for (int y = 0; y < Out.Height; ++y)
    std::memcpy(Out.Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(Out.Width),
                image.constScanLine(y), static_cast<std::size_t>(Out.Width));
  return true;
}

TPictureDecoder AppPictureDecoder() {
  // Qt's image plug-ins complain on stderr about pictures they still read; the scan's own outcome
  // is what the user needs.
  static const bool quiet = [] {
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.warning=false"));
    return true;
  }();
  (void)quiet;
  return &Decode;
}

}  // namespace pelcrow
