/*
 * Parses TIFF image file directories from a span holding the whole file. readIfdEntries decodes
 * one directory's 12-byte entries and its next offset, ifdValueBytes locates an entry's value
 * bytes, and readIfdValue decodes those bytes into an IfdValue. Offsets and sizes are compared
 * with the file length by subtraction, so no sum can overflow, before anything is read or
 * allocated.
 */
#include "image/exif/ifd_reader.h"

#include <algorithm>
#include <string>

#include "image/util/byte_reader.h"

namespace img {

std::optional<IfdEntries> readIfdEntries(std::span<const uint8_t> file, bool bigEndian, uint32_t offset) {
    // Needs the 2-byte count at offset. The offset is checked first so the subtraction cannot
    // underflow.
    if (offset > file.size() || file.size() - offset < 2) return std::nullopt;
    ByteReader r(file, bigEndian);
    r.setPosition(offset);
    const uint16_t n = r.readUint16();
    IfdEntries dir;
    // The count is the file's word: reserve no more entries than the rest of the file can hold.
    dir.entries.reserve(std::min<size_t>(n, r.remaining() / 12));
    for (uint32_t i = 0; i < n; ++i) {
        // Fewer than 12 bytes left means the file ends inside this entry, so the entries read so
        // far are returned with next 0.
        if (r.remaining() < 12) {
            dir.cutShort = true;
            return dir;
        }
        IfdEntry e;
        e.tag = r.readUint16();
        e.type = r.readUint16();
        e.count = r.readUint32();
        // Values of at most 4 bytes sit inline in the entry's last field, so valuePos is that
        // field's own position; larger values store an offset there. Example: 2 shorts make 4
        // bytes and are inline, while 3 shorts make 6 and use the offset. An unknown type has size
        // 0 and counts as inline.
        e.valuePos = e.byteSize() <= 4 ? static_cast<uint32_t>(r.position()) : r.readUint32();
        if (e.byteSize() <= 4) r.skip(4);
        dir.entries.push_back(e);
    }
    // A next word cut off by the end of the file reads as 0, which ends the chain.
    dir.next = r.remaining() >= 4 ? r.readUint32() : 0;
    return dir;
}

std::optional<std::span<const uint8_t>> ifdValueBytes(std::span<const uint8_t> file, const IfdEntry& entry) {
    const uint64_t size = entry.byteSize();
    // Rejects unknown types and checks the size against the bytes left after valuePos. Count 0 of
    // a known type gives an empty span.
    if (ifdElementSize(static_cast<IfdValueType>(entry.type)) == 0 || entry.valuePos > file.size() ||
        size > file.size() - entry.valuePos)
        return std::nullopt;
    return file.subspan(entry.valuePos, static_cast<size_t>(size));
}

std::optional<IfdValue> readIfdValue(std::span<const uint8_t> file, bool bigEndian, const IfdEntry& entry) {
    const auto bytes = ifdValueBytes(file, entry);
    if (!bytes) return std::nullopt;
    ByteReader r(*bytes, bigEndian);
    // The span is exactly count x element size, so the count elements read below stay in bounds,
    // and each vector is no larger than the file allows.
    const size_t count = entry.count;
    const auto type = static_cast<IfdValueType>(entry.type);
    switch (type) {
        case IfdValueType::ascii: {
            // Without a NUL all bytes are kept; with one, everything from it onward is dropped.
            std::string s(bytes->begin(), bytes->end());
            const size_t z = s.find('\0');
            if (z != std::string::npos) s.resize(z);
            return IfdValueAscii(std::move(s));
        }
        case IfdValueType::byte: return IfdValueByte({bytes->begin(), bytes->end()});
        case IfdValueType::sByte: return IfdValueSByte({bytes->begin(), bytes->end()});
        case IfdValueType::undefined: return IfdValueUndefined({bytes->begin(), bytes->end()});
        case IfdValueType::shortValue:
        case IfdValueType::sShort: {
            std::vector<int64_t> v(count);
            for (auto& x : v) x = type == IfdValueType::sShort ? r.readInt16() : r.readUint16();
            return type == IfdValueType::sShort ? IfdValue(IfdValueSShort(std::move(v)))
                                                : IfdValue(IfdValueShort(std::move(v)));
        }
        case IfdValueType::longValue:
        case IfdValueType::ifd:
        case IfdValueType::sLong: {
            std::vector<int64_t> v(count);
            for (auto& x : v) x = type == IfdValueType::sLong ? int64_t{r.readInt32()} : int64_t{r.readUint32()};
            if (type == IfdValueType::sLong) return IfdValueSLong(std::move(v));
            if (type == IfdValueType::ifd) return IfdValueIfd(std::move(v));
            return IfdValueLong(std::move(v));
        }
        case IfdValueType::rational:
        case IfdValueType::sRational: {
            // Two 32-bit words per rational: the numerator, then the denominator.
            std::vector<int64_t> v(count * 2);
            for (auto& x : v) x = type == IfdValueType::sRational ? int64_t{r.readInt32()} : int64_t{r.readUint32()};
            return type == IfdValueType::sRational ? IfdValue(IfdValueSRational(std::move(v)))
                                                   : IfdValue(IfdValueRational(std::move(v)));
        }
        case IfdValueType::single: {
            std::vector<double> v(count);
            for (auto& x : v) x = r.readFloat32();
            return IfdValueSingle(std::move(v));
        }
        case IfdValueType::doubleValue: {
            std::vector<double> v(count);
            for (auto& x : v) x = r.readFloat64();
            return IfdValueDouble(std::move(v));
        }
        default: return std::nullopt;
    }
}

}  // namespace img
