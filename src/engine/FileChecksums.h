// Reading a file's checksums into its item's caches. The short checksum covers the first block
// of 65521 bytes; the full checksum the whole file. Every read also feeds a seeded 128-bit hash,
// so equal CRC-32 values are never taken alone as proof of equal content.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string_view>
#include <vector>

#include "engine/FileItem.h"
#include "platform/FileSystem.h"

namespace pelcrow {

inline constexpr std::size_t kCRCBlockSize = 65521;

// The seed of the 128-bit hash. Hashes are comparable only under one seed: a checksum cache sets
// its own before a comparison phase starts.
std::uint64_t RandomSeed();
std::uint64_t StrongHashSeed();
void SetStrongHashSeed(std::uint64_t Seed);

// Sets ShortCRC32 (and, when the block was the whole file, CRC32 and StrongHash too). A file that
// cannot be opened or read gets fReadFailed. `bytesRead`, when given, counts what was read.
void ComputeShortChecksum(TFileItem& item, std::atomic<std::uint64_t>* bytesRead = nullptr);

// Sets CRC32 and StrongHash from one sequential read of the whole file. `blockCRCs`, when given,
// receives the CRC-32 of every 65521-byte block (the byte-by-byte mode orders files by them).
// A read error, a stop request or a size that differs from the scan's sets fReadFailed.
void ComputeFullChecksum(TFileItem& item, std::vector<std::uint32_t>* blockCRCs,
                         const std::stop_token& stop, std::atomic<std::uint64_t>* bytesRead = nullptr);

// A whole read split after the first block, for a file larger than one block whose whole read
// depends on the first blocks of others: Begin reads the first block as ComputeShortChecksum does
// and keeps the file open with the hash state; Finish reads on to the end, giving what
// ComputeFullChecksum gives, without reading the first block a second time.
class TContinuedRead {
 public:
  TContinuedRead();
  ~TContinuedRead();
  TContinuedRead(const TContinuedRead&) = delete;
  TContinuedRead& operator=(const TContinuedRead&) = delete;

  // As ComputeShortChecksum; true when the file stays open for Finish (it was read without
  // fault and is larger than the block).
  bool Begin(TFileItem& item, std::atomic<std::uint64_t>* bytesRead = nullptr);
  // As ComputeFullChecksum, after a Begin that returned true.
  void Finish(TFileItem& item, std::vector<std::uint32_t>* blockCRCs, const std::stop_token& stop,
              std::atomic<std::uint64_t>* bytesRead = nullptr);
  void Close() { fFile.Close(); }

 private:
  struct THashState;
  std::unique_ptr<THashState> fHash;
  platform::TReadOnlyFile fFile;
  std::uint32_t fCRC = 0;
  std::int64_t fDone = 0;
};

// The reads keep the folder of the last file open on each thread; this lets go of the calling
// thread's (threads that end let go of theirs).
void ReleaseChecksumFolder();

// CRC-32 of a UTF-8 text taken as UTF-16 little-endian code units (the music tag key).
std::uint32_t TextChecksumUtf16(std::string_view utf8);

}  // namespace pelcrow
