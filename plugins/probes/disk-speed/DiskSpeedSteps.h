// The steps of the disk-speed measurement that the benchmark also runs on
// their own.
#ifndef ULMORA_DISK_SPEED_STEPS_H
#define ULMORA_DISK_SPEED_STEPS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DiskSpeedOs.h"

namespace DiskSpeed {

// Sequential transfers go in blocks of this size.
constexpr uint64_t kBlockBytes = 1024 * 1024;
// Random reads read this much each, at offsets aligned to it.
constexpr uint64_t kRandomBytes = 4096;

// A buffer whose start is aligned for unbuffered I/O.
class AlignedBuffer {
public:
    explicit AlignedBuffer(size_t size);
    char* Data() { return m_Data; }

private:
    std::vector<char> m_Storage;
    char* m_Data;
};

// Fills a block with bytes that no layer below can compress or skip as
// zeros.
void FillBlock(char* block, size_t size);

// Every sector of a written block starts with its own number.
constexpr size_t kStampBytes = 512;

// Writes `stamp`, `stamp + 1`, ... into the first bytes of each kStampBytes
// of `block`, so that no two written sectors hold the same bytes.
void StampBlock(char* block, size_t size, uint64_t stamp);

// Writes `size` bytes from `offset` of `file`, `block` bytes at a time from
// `data` (each block stamped first, see StampBlock), and flushes them to the
// device. Returns the seconds from the first write to the end of the flush,
// or -1 with `error` set.
double WriteSequential(ScratchFile& file, char* data, size_t block, uint64_t size, std::string& error,
                       uint64_t offset = 0);

// Reads `size` bytes from the start of `file`, `block` bytes at a time into
// `data`. Returns the seconds it took, or -1 with `error` set.
double ReadSequential(ScratchFile& file, char* data, size_t block, uint64_t size, std::string& error);

// Picks offsets for random reads: multiples of kRandomBytes below a limit.
// Each run must read blocks of its own: a new scratch file often lands on
// the blocks the last one freed, and a cache under the file (a hypervisor's)
// that still holds the blocks the last run read would answer from memory.
// So the probe seeds it afresh every run (SeedOfThisRun).
class RandomOffsets {
public:
    RandomOffsets(uint64_t limit, uint64_t seed) : m_Slots(limit / kRandomBytes), m_State(seed) {}
    uint64_t Next();

private:
    uint64_t m_Slots;
    uint64_t m_State;
};

// A seed that differs from run to run.
uint64_t SeedOfThisRun();

// Reads `count` blocks of kRandomBytes at offsets from `offsets`, one at a
// time (queue depth 1). Returns the seconds it took, or -1 with `error` set.
double ReadRandom(ScratchFile& file, char* data, RandomOffsets& offsets, uint64_t count, std::string& error);

} // namespace DiskSpeed

#endif
