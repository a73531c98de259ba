// SMBIOS structure tables built byte by byte, for the parser's tests and
// for the DMI table files of fixture machines.
#ifndef ULMORA_TESTS_SMBIOSTABLES_H
#define ULMORA_TESTS_SMBIOSTABLES_H

#include <cstdint>
#include <string>
#include <vector>

namespace SmbiosTables {

// Each structure is its type, a length covering the header and `body`, a
// handle, the body, and the string set.
class TableBuilder {
public:
    TableBuilder& Add(uint8_t type, uint16_t handle, const std::vector<uint8_t>& body,
                      const std::vector<std::string>& strings = {})
    {
        m_Bytes += static_cast<char>(type);
        m_Bytes += static_cast<char>(4 + body.size());
        m_Bytes += static_cast<char>(handle & 0xFF);
        m_Bytes += static_cast<char>(handle >> 8);
        m_Bytes.append(body.begin(), body.end());
        for (const std::string& text : strings) {
            m_Bytes += text;
            m_Bytes += '\0';
        }
        if (strings.empty())
            m_Bytes += '\0';
        m_Bytes += '\0';
        return *this;
    }
    TableBuilder& End() { return Add(127, 0xFEFF, {}); }
    TableBuilder& Raw(const std::string& bytes)
    {
        m_Bytes += bytes;
        return *this;
    }
    const std::string& Bytes() const { return m_Bytes; }

private:
    std::string m_Bytes;
};

// Fields of a body are written at their offset in the structure, header
// included, as the SMBIOS tables list them.
inline void PutByte(std::vector<uint8_t>& body, size_t offset, uint8_t value)
{
    body[offset - 4] = value;
}

inline void PutWord(std::vector<uint8_t>& body, size_t offset, uint32_t value)
{
    body[offset - 4] = static_cast<uint8_t>(value);
    body[offset - 3] = static_cast<uint8_t>(value >> 8);
}

inline void PutDword(std::vector<uint8_t>& body, size_t offset, uint32_t value)
{
    PutWord(body, offset, value & 0xFFFF);
    PutWord(body, offset + 2, value >> 16);
}

// A memory device (type 17) body of `length` bytes, header included: in
// array 0x1000, the given size word, DDR4, DIMM, 3200 MT/s, and strings 1
// to 5 named as locator, bank, maker, serial number and part number.
inline std::vector<uint8_t> MemoryBody(size_t length, uint16_t size)
{
    std::vector<uint8_t> body(length - 4, 0);
    PutWord(body, 0x04, 0x1000);
    PutWord(body, 0x0C, size);
    PutByte(body, 0x0E, 0x09);  // DIMM
    PutByte(body, 0x10, 1);
    PutByte(body, 0x11, 2);
    PutByte(body, 0x12, 0x1A);  // DDR4
    if (length >= 0x17)
        PutWord(body, 0x15, 3200);
    if (length >= 0x1B) {
        PutByte(body, 0x17, 3);
        PutByte(body, 0x18, 4);
        PutByte(body, 0x1A, 5);
    }
    return body;
}

// A physical memory array (type 16) body of the given use (03h: system
// memory) with two slots.
inline std::vector<uint8_t> ArrayBody(uint8_t use)
{
    std::vector<uint8_t> body(0x0F - 4, 0);
    PutByte(body, 0x04, 0x03);  // on the system board
    PutByte(body, 0x05, use);
    PutWord(body, 0x0D, 2);
    return body;
}

} // namespace SmbiosTables

#endif
