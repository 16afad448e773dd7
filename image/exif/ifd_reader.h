// Reading TIFF 6.0 image file directories, shared by the TIFF decoder and the EXIF reader: the
// entries of one directory and the bytes of their values. Every count x size and every offset is
// checked against the file before anything is read or allocated.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/exif/exif.h"

namespace img {

struct IfdEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t valuePos = 0;  // where the value sits in the file (inline, or at the offset the entry holds)

    // count x element size; 0 for a type this reader does not know.
    uint64_t byteSize() const {
        return static_cast<uint64_t>(count) * static_cast<uint64_t>(ifdElementSize(static_cast<IfdValueType>(type)));
    }
};

struct IfdEntries {
    std::vector<IfdEntry> entries;
    uint32_t next = 0;      // offset of the following directory; 0 at the end
    bool cutShort = false;  // the file ends inside the entries: those before the cut are kept, next is 0
};

// The directory at `offset`; nullopt when not even its entry count lies inside the file.
std::optional<IfdEntries> readIfdEntries(std::span<const uint8_t> file, bool bigEndian, uint32_t offset);

// The value bytes of an entry; nullopt for an unknown type or a value that leaves the file.
std::optional<std::span<const uint8_t>> ifdValueBytes(std::span<const uint8_t> file, const IfdEntry& entry);

// The values of an entry as the file types them (ascii up to its first NUL); nullopt as above.
std::optional<IfdValue> readIfdValue(std::span<const uint8_t> file, bool bigEndian, const IfdEntry& entry);

}  // namespace img
