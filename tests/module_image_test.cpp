// ulmora-test: whitebox
// The header checks that run before a module file is handed to the loader,
// over hand-made headers: every bound of the ELF and the PE layout, and
// headers whose numbers overflow when added.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/ModuleImage.h"

#ifdef _WIN32
#include "platform/win32/ErrorText.h"
#endif

namespace {

using Ulmora::Platform::CheckElfImage;
using Ulmora::Platform::CheckPeImage;
using Ulmora::Platform::MemoryByteSource;

typedef std::vector<unsigned char> Bytes;

// Writes the low `width` bytes of value at offset, least significant first unless bigEndian. For
// example, value 0x1234 with width 2, written big-endian, gives 0x12 then 0x34. The vector grows
// when the field reaches past its end, so a header can be written into a file smaller than itself
// and cut back afterwards.
void Put(Bytes& bytes, size_t offset, uint64_t value, size_t width, bool bigEndian = false)
{
    if (bytes.size() < offset + width)
        bytes.resize(offset + width);
    for (size_t i = 0; i < width; ++i) {
        const size_t at = bigEndian ? offset + width - 1 - i : offset + i;
        bytes[at] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// One program header entry: only the type, the file offset and the file size are written, and
// every other field of the entry stays zero.
struct Segment {
    uint32_t type;
    uint64_t offset;
    uint64_t filesz;
};

// An ELF file of `size` bytes: header, program header table at `phoff`.
Bytes Elf(bool wide, bool bigEndian, uint64_t phoff, const std::vector<Segment>& segments, size_t size,
          uint64_t phentsize = 0, uint64_t phnum = ~0ull)
{
    // Offsets follow the ELF header layout: e_phoff at 32 or 28, e_phentsize at 54 or 42, and
    // e_phnum at 56 or 44, for the 64-bit and 32-bit classes.
    Bytes bytes(size, 0);
    // Magic, class (2 for 64-bit, 1 for 32-bit), data encoding (2 big-endian, 1 little-endian) and
    // version 1.
    const unsigned char ident[] = {0x7f, 'E', 'L', 'F', static_cast<unsigned char>(wide ? 2 : 1),
                                   static_cast<unsigned char>(bigEndian ? 2 : 1), 1};
    std::memcpy(bytes.data(), ident, sizeof ident);
    // Entries are always laid out at the standard stride, so a non-zero phentsize changes only the
    // declared size, not where the segments land.
    const size_t entry = wide ? 56 : 32;
    Put(bytes, wide ? 32 : 28, phoff, wide ? 8 : 4, bigEndian);
    Put(bytes, wide ? 54 : 42, phentsize != 0 ? phentsize : entry, 2, bigEndian);
    // ~0 means use the number of segments given. Any other phnum is written as it is, so a row can
    // declare entries that were never written.
    Put(bytes, wide ? 56 : 44, phnum != ~0ull ? phnum : segments.size(), 2, bigEndian);
    for (size_t i = 0; i < segments.size(); ++i) {
        // Segments are placed through Put's growth, so phoff must be small enough for the vector
        // to reach it; that is why the rows with a huge phoff pass no segments.
        const size_t at = static_cast<size_t>(phoff) + i * entry;
        Put(bytes, at, segments[i].type, 4, bigEndian);
        // p_offset sits at byte 8 of a 64-bit entry and byte 4 of a 32-bit one; p_filesz sits at
        // 32 and 16.
        Put(bytes, at + (wide ? 8 : 4), segments[i].offset, wide ? 8 : 4, bigEndian);
        Put(bytes, at + (wide ? 32 : 16), segments[i].filesz, wide ? 8 : 4, bigEndian);
    }
    bytes.resize(size);  // the table itself may be cut off
    return bytes;
}

// One section header: only SizeOfRawData and PointerToRawData are set, and the name is always
// .text.
struct Section {
    uint32_t rawSize;
    uint32_t rawOffset;
};

// A PE file of `size` bytes with its headers at `peOffset`.
Bytes Pe(uint32_t peOffset, uint16_t optionalSize, const std::vector<Section>& sections, size_t size,
         uint16_t sectionCount = 0xFFFF)
{
    Bytes bytes(size, 0);
    Put(bytes, 0, 'M', 1);
    Put(bytes, 1, 'Z', 1);
    // The field at 0x3C gives the PE header's offset. The signature goes there, followed by the
    // 20-byte COFF header, with the section count at +6 and the optional header size at +20.
    Put(bytes, 0x3C, peOffset, 4);
    // Unlike Put, memcpy does not grow the vector, so peOffset + 4 and the eight name bytes of
    // every section must lie within size.
    std::memcpy(&bytes[peOffset], "PE\0\0", 4);
    // 0xFFFF means use the number of sections given, so a row can declare a count with no table
    // behind it.
    Put(bytes, peOffset + 6, sectionCount != 0xFFFF ? sectionCount : sections.size(), 2);
    Put(bytes, peOffset + 20, optionalSize, 2);
    // The section table follows the 4-byte signature, the COFF header and the optional header: for
    // peOffset 0x80 and 224 bytes, it starts at 376.
    const size_t table = peOffset + 24 + optionalSize;
    for (size_t i = 0; i < sections.size(); ++i) {
        std::memcpy(&bytes[table + i * 40], ".text\0\0\0", 8);
        Put(bytes, table + i * 40 + 16, sections[i].rawSize, 4);
        Put(bytes, table + i * 40 + 20, sections[i].rawOffset, 4);
    }
    bytes.resize(size);
    return bytes;
}

// Returns "ok" when the image passes, and otherwise the reason the check filled in, so rows can
// match words of the message.
std::string CheckElf(const Bytes& bytes)
{
    MemoryByteSource source(bytes.data(), bytes.size());
    std::string reason;
    return CheckElfImage(source, &reason) ? "ok" : reason;
}

std::string CheckPe(const Bytes& bytes)
{
    MemoryByteSource source(bytes.data(), bytes.size());
    std::string reason;
    return CheckPeImage(source, &reason) ? "ok" : reason;
}

struct Row {
    const char* name;
    Bytes bytes;
    const char* expected;  // "ok" or a part of the reason
};

// Accepted rows must give exactly "ok". A refused row passes when its expected text appears
// anywhere in the reason, so it may match only the part it cares about.
template <size_t N>
void ExpectRows(const Row (&rows)[N], std::string (*check)(const Bytes&))
{
    for (const Row& row : rows) {
        const std::string result = check(row.bytes);
        if (std::string(row.expected) == "ok")
            EXPECT_EQ(result, "ok") << row.name;
        else
            EXPECT_NE(result.find(row.expected), std::string::npos) << row.name << ": " << result;
    }
}

TEST(ModuleImage, ElfSegmentsAndTheirTableMustLieWithinTheFile)
{
    // This is 2^64 - 256. Adding 0x200 to it wraps past 2^64 to 256, while the files in these rows
    // hold only 200 bytes.
    const uint64_t huge = 0xFFFFFFFFFFFFFF00ull;
    // Boundaries: 56 bytes at 200 end exactly at 256 and are accepted, while 57 bytes end at 257
    // and are refused. A zero-length segment is accepted wherever it points. "table cut" has 130
    // bytes, but two 56-byte entries starting at 64 need 176; "table far away" declares 3 entries,
    // which need 232 of 200.
    const Row rows[] = {
        {"64-bit, all inside", Elf(true, false, 64, {{1, 0, 4096}, {1, 4096, 100}, {2, 4100, 50}}, 4196), "ok"},
        {"32-bit, all inside", Elf(false, false, 52, {{1, 0, 1000}, {6, 52, 32}}, 1000), "ok"},
        {"big-endian, all inside", Elf(true, true, 64, {{1, 0, 300}}, 300), "ok"},
        {"segment ends on the last byte", Elf(true, false, 64, {{1, 200, 56}}, 256), "ok"},
        {"empty segment past the end", Elf(true, false, 64, {{0x6474e551, 99999, 0}}, 200), "ok"},
        {"loadable segment one byte long", Elf(true, false, 64, {{1, 200, 57}}, 256),
         "segment 0 (loadable) of 57 bytes at byte 200 runs past the end of the file (256 bytes)"},
        {"second segment cut", Elf(true, false, 64, {{1, 0, 100}, {1, 8192, 4096}}, 10000), "segment 1"},
        {"big-endian segment cut", Elf(true, true, 64, {{1, 0, 301}}, 300), "segment 0"},
        {"other segment cut", Elf(false, false, 52, {{2, 100, 1000}}, 200), "segment 0 of 1000 bytes"},
        {"offset overflows", Elf(true, false, 64, {{1, huge, 0x200}}, 200), "runs past the end"},
        {"size overflows", Elf(true, false, 64, {{1, 100, huge}}, 200), "runs past the end"},
        {"table cut", Elf(true, false, 64, {{1, 0, 10}, {1, 0, 10}}, 64 + 56 + 10), "program header table"},
        {"table far away", Elf(true, false, 64, {}, 200, 0, 3), "program header table"},
        {"table offset overflows", Elf(true, false, huge, {}, 200, 0, 1), "program header table"},
        {"no program headers", Elf(true, false, 64, {}, 200), "no program headers"},
        {"extended count", Elf(true, false, 64, {}, 200, 0, 0xFFFF), "too many program headers"},
        {"odd entry size", Elf(true, false, 64, {{1, 0, 10}}, 200, 40), "entries of 40 bytes instead of 56"},
        {"empty file", Bytes(), "too short"},
        {"only the magic", Bytes{0x7f, 'E', 'L', 'F'}, "too short"},
        {"header cut", [] { Bytes b = Elf(true, false, 64, {{1, 0, 10}}, 200); b.resize(40); return b; }(),
         "too short"},
        {"no magic", Bytes(200, 'x'), "not an ELF object"},
        {"unknown class", [] { Bytes b = Elf(true, false, 64, {{1, 0, 10}}, 200); b[4] = 3; return b; }(),
         "unknown ELF class 3"},
        {"unknown byte order", [] { Bytes b = Elf(true, false, 64, {{1, 0, 10}}, 200); b[5] = 0; return b; }(),
         "unknown ELF byte order 0"},
    };
    ExpectRows(rows, CheckElf);
}

TEST(ModuleImage, PeSectionsAndTheirTableMustLieWithinTheFile)
{
    // 0x200 bytes at 0x600 end exactly at 0x800 and pass. 0x201 bytes end at 0x801, which the
    // message gives as 513 bytes at 1536 in 2048. For the overflowing offset, a 32-bit sum
    // 0xFFFFFF00 + 0x200 would wrap to 0x100, inside the file, yet the row expects a refusal. The
    // header-offset field is patched after building, because Pe itself writes the signature at
    // that offset.
    const Row rows[] = {
        {"all inside", Pe(0x80, 224, {{0x200, 0x400}, {0x200, 0x600}}, 0x800), "ok"},
        {"section ends on the last byte", Pe(0x80, 224, {{0x200, 0x600}}, 0x800), "ok"},
        {"uninitialised section past the end", Pe(0x80, 224, {{0, 0x7FFFFFFF}}, 0x400), "ok"},
        {"section cut", Pe(0x80, 224, {{0x200, 0x400}, {0x201, 0x600}}, 0x800),
         "PE section 1 (.text) of 513 bytes at byte 1536 runs past the end of the file (2048 bytes)"},
        {"section offset overflows", Pe(0x80, 224, {{0x200, 0xFFFFFF00u}}, 0x800), "PE section 0"},
        {"section table cut", Pe(0x80, 224, {{0x200, 0x400}, {0x200, 0x600}}, 0x80 + 24 + 224 + 60),
         "section table"},
        {"many sections, few bytes", Pe(0x80, 0, {}, 0x200, 0xFFFE), "section table"},
        {"optional header cut", Pe(0x80, 0xFFFF, {}, 0x200, 0), "optional header"},
        {"PE header past the end", [] { Bytes b = Pe(0x80, 0, {}, 0x200); Put(b, 0x3C, 0xFFFFFFF0u, 4); return b; }(),
         "PE header at byte 4294967280"},
        {"PE header cut", Pe(0x80, 0, {}, 0x90), "PE header at byte 128"},
        {"no PE signature", [] { Bytes b = Pe(0x80, 0, {}, 0x200); b[0x81] = 'X'; return b; }(), "no PE signature"},
        {"no MZ", Bytes(200, 'x'), "no MZ signature"},
        {"too short", Bytes{'M', 'Z'}, "too short for a DOS header"},
    };
    ExpectRows(rows, CheckPe);
}

// Random headers and every cut of a valid header: the checks must answer,
// never read outside the bytes (the sanitizer build watches), and accept
// only files whose bounds hold.
TEST(ModuleImage, ArbitraryBytesGetAnAnswer)
{
    // A fixed seed keeps the random rounds the same on every run.
    std::mt19937 random(20261211);
    // The last ELF segment ends at byte 500 and the PE section ends at 0x600, each the file's last
    // byte, so every shorter prefix below cuts something and must be refused.
    const Bytes elf = Elf(true, false, 64, {{1, 0, 300}, {1, 300, 200}}, 500);
    const Bytes pe = Pe(0x80, 224, {{0x200, 0x400}}, 0x600);
    for (size_t cut = 0; cut < elf.size(); ++cut)
        EXPECT_NE(CheckElf(Bytes(elf.begin(), elf.begin() + cut)), "ok") << "ELF cut at " << cut;
    for (size_t cut = 0; cut < pe.size(); ++cut)
        EXPECT_NE(CheckPe(Bytes(pe.begin(), pe.begin() + cut)), "ok") << "PE cut at " << cut;
    // Each round takes the ELF or the PE file in turn, cuts it to a random length from 0 to its
    // full size, and overwrites 1 to 8 bytes among the first 400, where the headers lie. The
    // answers are not compared; both checks only have to return.
    for (int round = 0; round < 20000; ++round) {
        Bytes bytes = round % 2 == 0 ? elf : pe;
        bytes.resize(random() % (bytes.size() + 1));
        const int flips = 1 + static_cast<int>(random() % 8);
        // The emptiness guard stops a zero-length cut from picking a byte, and the modulo keeps
        // each write inside the bytes.
        for (int i = 0; i < flips && !bytes.empty(); ++i)
            bytes[random() % std::min<size_t>(bytes.size(), 400)] = static_cast<unsigned char>(random());
        CheckElf(bytes);
        CheckPe(bytes);
    }
}

#ifdef _WIN32
// A refused module's reason is the system's message and the file's path.
// Whatever the message's shape, the reason names the path once, holds no
// unexpanded insert and no full stop run into the colon.
TEST(Win32ErrorText, NamesThePathOnceInEveryShapeOfMessage)
{
    const std::string path = "C:\\mods\\foreign.tst";
    // endsWithPath tells whether the path should come as a ": path" tail; the message with an
    // insert is expected to carry the path elsewhere.
    const struct {
        const char* row;
        unsigned long code;
        bool endsWithPath;
    } rows[] = {
        {"a message with an insert for the file (bad EXE format)", 193, false},
        {"a plain message (file not found)", 2, true},
        {"a code without a system message", 0x20001234ul, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const std::string text = Ulmora::Platform::Win32ErrorText(row.code, path);
        EXPECT_EQ(text.find("%1"), std::string::npos) << text;
        EXPECT_EQ(text.find(".:"), std::string::npos) << text;
        const std::string::size_type at = text.find(path);
        ASSERT_NE(at, std::string::npos) << text;
        // Searching again from one past the first hit shows the path appears only once.
        EXPECT_EQ(text.find(path, at + 1), std::string::npos) << text;
        const std::string tail = ": " + path;
        // The text must be strictly longer than the tail, so some message comes before the path.
        const bool endsWithPath = text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
        EXPECT_EQ(endsWithPath, row.endsWithPath) << text;
    }
    // 0x20001234 is 536875572 in decimal. With no system text, the reason is just the code and the
    // path.
    EXPECT_EQ(Ulmora::Platform::Win32ErrorText(0x20001234ul, path), "Windows error 536875572: " + path);
}
#endif

} // namespace
