#include "DiskSpeedSteps.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "../support/Measurement.h"

namespace DiskSpeed {

AlignedBuffer::AlignedBuffer(size_t size) : m_Storage(size + kAlignment)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(m_Storage.data());
    const uintptr_t aligned = (address + kAlignment - 1) / kAlignment * kAlignment;
    m_Data = m_Storage.data() + (aligned - address);
}

void FillBlock(char* block, size_t size)
{
    uint32_t state = 0x9E3779B9u;
    for (size_t at = 0; at + 4 <= size; at += 4) {
        state = state * 1664525u + 1013904223u;
        std::memcpy(block + at, &state, 4);
    }
}

void StampBlock(char* block, size_t size, uint64_t stamp)
{
    for (size_t at = 0; at + sizeof stamp <= size; at += kStampBytes) {
        std::memcpy(block + at, &stamp, sizeof stamp);
        ++stamp;
    }
}

double WriteSequential(ScratchFile& file, char* data, size_t block, uint64_t size, std::string& error,
                       uint64_t offset)
{
    // Every write gets a stamp of its own: a block written again and again
    // with the same bytes is one that a deduplicating or caching layer under
    // the file (a hypervisor's, a storage array's) can take without writing
    // it, and the figure would be that layer's, not the disk's.
    static uint64_t s_Writes = 0;
    const Measurement::Clock::time_point start = Measurement::Clock::now();
    for (uint64_t at = offset; at < offset + size; at += block) {
        StampBlock(data, block, ++s_Writes << 20);
        if (!file.WriteAt(at, data, static_cast<size_t>(std::min<uint64_t>(block, offset + size - at)), error)) {
            error = "writing " + file.Path() + " failed: " + error;
            return -1;
        }
    }
    if (!file.Sync(error)) {
        error = "flushing " + file.Path() + " failed: " + error;
        return -1;
    }
    return Measurement::Seconds(start, Measurement::Clock::now());
}

double ReadSequential(ScratchFile& file, char* data, size_t block, uint64_t size, std::string& error)
{
    const Measurement::Clock::time_point start = Measurement::Clock::now();
    for (uint64_t at = 0; at < size; at += block) {
        if (!file.ReadAt(at, data, static_cast<size_t>(std::min<uint64_t>(block, size - at)), error)) {
            error = "reading " + file.Path() + " failed: " + error;
            return -1;
        }
    }
    return Measurement::Seconds(start, Measurement::Clock::now());
}

uint64_t SeedOfThisRun()
{
    std::random_device device;
    const uint64_t clock = static_cast<uint64_t>(Measurement::Clock::now().time_since_epoch().count());
    return (static_cast<uint64_t>(device()) << 32 ^ device()) ^ clock;
}

uint64_t RandomOffsets::Next()
{
    // splitmix64: cheap, and far better spread than the pattern a device
    // could learn.
    uint64_t z = (m_State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return m_Slots == 0 ? 0 : (z % m_Slots) * kRandomBytes;
}

double ReadRandom(ScratchFile& file, char* data, RandomOffsets& offsets, uint64_t count, std::string& error)
{
    const Measurement::Clock::time_point start = Measurement::Clock::now();
    for (uint64_t i = 0; i < count; ++i) {
        if (!file.ReadAt(offsets.Next(), data, static_cast<size_t>(kRandomBytes), error)) {
            error = "reading " + file.Path() + " failed: " + error;
            return -1;
        }
    }
    return Measurement::Seconds(start, Measurement::Clock::now());
}

} // namespace DiskSpeed
