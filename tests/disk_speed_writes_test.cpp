// The disk-speed probe's writes on a real scratch file. Whatever a pass
// writes must be bytes that a layer under the file (a hypervisor's or a
// storage array's deduplication, a cache that skips unchanged blocks) cannot
// take without writing them: otherwise the figure is that layer's. The file
// is read back sector by sector and compared byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "../plugins/probes/disk-speed/DiskSpeedOs.h"
#include "../plugins/probes/disk-speed/DiskSpeedSteps.h"

namespace {

constexpr size_t kSector = 512;

// Every kSector bytes of the file's first `size` bytes.
std::vector<std::string> Sectors(DiskSpeed::ScratchFile& file, uint64_t size)
{
    DiskSpeed::AlignedBuffer buffer(DiskSpeed::kAlignment);
    std::vector<std::string> sectors;
    std::string error;
    for (uint64_t at = 0; at < size; at += DiskSpeed::kAlignment) {
        if (!file.ReadAt(at, buffer.Data(), DiskSpeed::kAlignment, error)) {
            ADD_FAILURE() << "reading at " << at << ": " << error;
            return sectors;
        }
        for (size_t sector = 0; sector < DiskSpeed::kAlignment; sector += kSector)
            sectors.emplace_back(buffer.Data() + sector, kSector);
    }
    return sectors;
}

TEST(DiskSpeedWrites, NoSectorIsWrittenTwiceWithTheSameBytes)
{
    std::string error;
    std::unique_ptr<DiskSpeed::ScratchFile> file = DiskSpeed::ScratchFile::Create(DiskSpeed::TempFolder(), error);
    ASSERT_TRUE(file) << error;

    // Blocks smaller than the file, as in the probe, and two passes over it:
    // the second overwrites what the first placed.
    const size_t block = 64 * 1024;
    const uint64_t size = 16 * block;
    DiskSpeed::AlignedBuffer buffer(block);
    DiskSpeed::FillBlock(buffer.Data(), block);

    ASSERT_GE(DiskSpeed::WriteSequential(*file, buffer.Data(), block, size, error), 0) << error;
    const std::vector<std::string> first = Sectors(*file, size);
    ASSERT_GE(DiskSpeed::WriteSequential(*file, buffer.Data(), block, size, error), 0) << error;
    const std::vector<std::string> second = Sectors(*file, size);
    ASSERT_EQ(first.size(), size / kSector);
    ASSERT_EQ(second.size(), size / kSector);

    std::set<std::string> distinct(first.begin(), first.end());
    EXPECT_EQ(distinct.size(), first.size()) << "a pass wrote the same sector twice";
    distinct.insert(second.begin(), second.end());
    EXPECT_EQ(distinct.size(), first.size() + second.size())
        << "the second pass rewrote sectors with bytes already written";

    // A sector is not only unique by its stamp: the rest of it carries the
    // filler, so that it compresses no better than the device's real data.
    std::set<char> bytes(second[7].begin() + 8, second[7].end());
    EXPECT_GT(bytes.size(), 200u);
}

} // namespace
