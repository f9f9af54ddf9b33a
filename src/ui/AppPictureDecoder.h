// The app's picture decoder for the similar-pictures mode: the programs' own decoder, and Qt's
// image readers only for the formats it does not know (HEIF, ICO... where Qt has a plug-in).
// Which one reads a file depends on the file's first bytes alone, so a picture both programs read
// hashes alike in both and their cached hashes agree.
#pragma once

#include <string>

#include "engine/SimilarPictures.h"

namespace pelcrow {

TPictureDecoder AppPictureDecoder();
// Qt's readers alone, reduced as the own decoder reduces (also the bench's comparison).
bool DecodePictureWithQt(const std::string& Path, TGreyPicture& Out);

}  // namespace pelcrow
