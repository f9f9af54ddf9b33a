// Shared by the decoder's own files only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/SimilarPictures.h"

namespace pelcrow::picture_detail {

// A picture claiming more is not worth the memory (a quarter gigabyte as RGBA).
inline constexpr std::uint64_t kMaxPicturePixels = 64ull << 20;
inline constexpr std::uint64_t kMaxPictureSide = 1u << 16;

// BT.601 luma, the Y a JPEG stores, so a JPEG's grey channel and another format's colours agree.
inline std::uint8_t Luma(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

// Luma laid over white by straight (not premultiplied) alpha.
inline std::uint8_t OverWhite(std::uint32_t luma, std::uint32_t alpha) {
  return static_cast<std::uint8_t>((luma * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Sizes Out (white) for a picture of Width x Height; false when it is empty or too large.
bool StartPicture(TGreyPicture& Out, std::uint64_t Width, std::uint64_t Height);

bool DecodeBmp(const std::uint8_t* Data, std::size_t Size, TGreyPicture& Out);
bool DecodePnm(const std::uint8_t* Data, std::size_t Size, TGreyPicture& Out);

}  // namespace pelcrow::picture_detail
