// The programs' picture decoder for the similar-pictures mode, without any toolkit: JPEG
// (libjpeg-turbo, decoded at a fraction of its size), PNG, GIF, WebP, TIFF through their Debian
// libraries, BMP and the binary PNM kinds read here. Every picture comes out as 8-bit luma with
// its EXIF orientation applied, transparent parts laid over white.
//
// The format is told by the file's first bytes, never by its name, so that one file takes one
// path in both programs: a format this decoder does not know (HEIF, ICO...) is the only case a
// program may hand to a reader of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/SimilarPictures.h"

namespace pelcrow {

enum class EPictureFormat { Unknown, Jpeg, Png, Gif, WebP, Tiff, Bmp, Pnm };

EPictureFormat PictureFormatOf(const std::uint8_t* Data, std::size_t Size);

// The EXIF orientation (1..8) in a TIFF-structured block (the payload after "Exif\0\0"), or 1
// when it has none or it is damaged.
int ExifOrientationOfTiff(const std::uint8_t* Data, std::size_t Size);
// The orientation a JPEG's first Exif APP1 block gives, 1 without one.
int JpegExifOrientation(const std::uint8_t* Data, std::size_t Size);
// The orientation of a PNG's eXIf chunk, 1 without one.
int PngExifOrientation(const std::uint8_t* Data, std::size_t Size);
// The orientation of a WebP's EXIF chunk, 1 without one.
int WebPExifOrientation(const std::uint8_t* Data, std::size_t Size);

// Turns and mirrors a picture as EXIF orientation Orientation says a viewer shows it.
void ApplyOrientation(TGreyPicture& Picture, int Orientation);

// Decoded pictures are not much larger than this on their shorter side where the format can
// decode at a reduced size (JPEG); never smaller than the hash needs.
inline constexpr int kPictureDecodeSide = 128;

// Decodes a picture held in memory; false when its format is unknown or it does not decode
// whole (cut off, damaged, implausibly large).
bool DecodePicture(const std::uint8_t* Data, std::size_t Size, TGreyPicture& Out);

// Reads and decodes the file at Path. Format, when given, receives the format the file's first
// bytes show, also when decoding fails.
bool DecodePictureFile(const std::string& Path, TGreyPicture& Out, EPictureFormat* Format = nullptr);

// The decoder both programs hand the engine.
TPictureDecoder PictureDecoder();

}  // namespace pelcrow
