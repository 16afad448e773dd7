/*
 * Holds EXIF metadata as named directories of typed tag values, writes it as a big-endian TIFF
 * structure, and parses one back from a TIFF block in either byte order. IfdValue keeps each TIFF
 * field type in one of three vectors and knows its element count, its byte size and how it is
 * encoded. IfdDirectory and IfdContainer are insertion-ordered lists, so set() keeps an entry's
 * position. ExifData::write sizes every directory before it writes any of them, so pointer and
 * thumbnail entries must reach their final count first. ExifReader walks the directory chain and
 * its sub-directories, and both walks share one set of visited offsets to stop loops.
 */
#include "image/exif/exif.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "image/exif/ifd_reader.h"
#include "image/util/byte_reader.h"
#include "image/util/output_buffer.h"

namespace img {

// Bytes per element for each TIFF type code, indexed by the enum value. None, and any code past
// the table, give 0, which callers treat as an unknown type.
int ifdElementSize(IfdValueType type) {
    static const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    const auto i = static_cast<size_t>(type);
    return i < std::size(sizes) ? sizes[i] : 0;
}

// ---------------------------------------------------------------------------------------------
// IfdValue

uint32_t IfdValue::length() const {
    // Element count as the entry's count field stores it. Ascii counts its terminator, which
    // bytes_ does not hold, so "abc" gives 4. Rationals count numerator/denominator pairs, so four
    // ints give 2.
    switch (type_) {
        case IfdValueType::none: return 0;
        case IfdValueType::ascii: return static_cast<uint32_t>(bytes_.size() + 1);
        case IfdValueType::byte:
        case IfdValueType::sByte:
        case IfdValueType::undefined: return static_cast<uint32_t>(bytes_.size());
        case IfdValueType::rational:
        case IfdValueType::sRational: return static_cast<uint32_t>(ints_.size() / 2);
        case IfdValueType::single:
        case IfdValueType::doubleValue: return static_cast<uint32_t>(doubles_.size());
        default: return static_cast<uint32_t>(ints_.size());
    }
}

// An index past the stored elements yields 0 instead of failing. Rationals return only the
// numerator of pair i. Floating types truncate toward zero, so 2.9 gives 2 and -2.9 gives -2.
int64_t IfdValue::toInt(size_t i) const {
    switch (type_) {
        case IfdValueType::byte:
        case IfdValueType::undefined:
        case IfdValueType::ascii: return i < bytes_.size() ? bytes_[i] : 0;
        case IfdValueType::sByte: return i < bytes_.size() ? static_cast<int8_t>(bytes_[i]) : 0;
        case IfdValueType::rational:
        case IfdValueType::sRational: return 2 * i < ints_.size() ? ints_[2 * i] : 0;
        case IfdValueType::single:
        case IfdValueType::doubleValue: return i < doubles_.size() ? static_cast<int64_t>(doubles_[i]) : 0;
        default: return i < ints_.size() ? ints_[i] : 0;
    }
}

double IfdValue::toDouble(size_t i) const {
    switch (type_) {
        case IfdValueType::rational:
        case IfdValueType::sRational: {
            // A pair without its denominator, or with a zero denominator, gives 0 instead of
            // dividing. For example, {3, 4} at index 0 gives 0.75.
            if (2 * i + 1 >= ints_.size()) return 0;
            const int64_t den = ints_[2 * i + 1];
            return den == 0 ? 0.0 : static_cast<double>(ints_[2 * i]) / static_cast<double>(den);
        }
        case IfdValueType::single:
        case IfdValueType::doubleValue: return i < doubles_.size() ? doubles_[i] : 0;
        default: return static_cast<double>(toInt(i));
    }
}

std::string IfdValue::toAscii() const { return std::string(bytes_.begin(), bytes_.end()); }

// Emits exactly size() bytes, which the writer's offset arithmetic depends on. Ascii adds its
// terminator, and each integer is truncated to its field width, so a negative sShort or sLong
// keeps its two's-complement bit pattern.
void IfdValue::write(OutputBuffer& out) const {
    switch (type_) {
        case IfdValueType::none: break;
        case IfdValueType::ascii:
            out.writeBytes(bytes_);
            out.writeByte(0);
            break;
        case IfdValueType::byte:
        case IfdValueType::sByte:
        case IfdValueType::undefined: out.writeBytes(bytes_); break;
        case IfdValueType::shortValue:
        case IfdValueType::sShort:
            for (int64_t v : ints_) out.writeUint16(static_cast<uint16_t>(v));
            break;
        case IfdValueType::single:
            for (double v : doubles_) out.writeFloat32(static_cast<float>(v));
            break;
        case IfdValueType::doubleValue:
            for (double v : doubles_) out.writeFloat64(v);
            break;
        // Rationals land here too: each numerator and denominator is written as its own 32-bit
        // word, in stored order.
        default:  // long, sLong, ifd, rationals
            for (int64_t v : ints_) out.writeUint32(static_cast<uint32_t>(v));
            break;
    }
}

IfdValueByte::IfdValueByte(std::vector<uint8_t> v) {
    type_ = IfdValueType::byte;
    bytes_ = std::move(v);
}
IfdValueAscii::IfdValueAscii(std::string s) {
    type_ = IfdValueType::ascii;
    bytes_.assign(s.begin(), s.end());
}
IfdValueShort::IfdValueShort(std::vector<int64_t> v) {
    type_ = IfdValueType::shortValue;
    ints_ = std::move(v);
}
IfdValueLong::IfdValueLong(std::vector<int64_t> v) {
    type_ = IfdValueType::longValue;
    ints_ = std::move(v);
}
// One rational as a single pair. The vector constructors expect numerator, denominator pairs
// already flattened.
IfdValueRational::IfdValueRational(uint32_t n, uint32_t d) {
    type_ = IfdValueType::rational;
    ints_ = {n, d};
}
IfdValueRational::IfdValueRational(std::vector<int64_t> v) {
    type_ = IfdValueType::rational;
    ints_ = std::move(v);
}
IfdValueSByte::IfdValueSByte(std::vector<uint8_t> v) {
    type_ = IfdValueType::sByte;
    bytes_ = std::move(v);
}
IfdValueUndefined::IfdValueUndefined(std::vector<uint8_t> v) {
    type_ = IfdValueType::undefined;
    bytes_ = std::move(v);
}
IfdValueSShort::IfdValueSShort(std::vector<int64_t> v) {
    type_ = IfdValueType::sShort;
    ints_ = std::move(v);
}
IfdValueSLong::IfdValueSLong(std::vector<int64_t> v) {
    type_ = IfdValueType::sLong;
    ints_ = std::move(v);
}
IfdValueSRational::IfdValueSRational(int32_t n, int32_t d) {
    type_ = IfdValueType::sRational;
    ints_ = {n, d};
}
IfdValueSRational::IfdValueSRational(std::vector<int64_t> v) {
    type_ = IfdValueType::sRational;
    ints_ = std::move(v);
}
IfdValueSingle::IfdValueSingle(std::vector<double> v) {
    type_ = IfdValueType::single;
    doubles_ = std::move(v);
}
IfdValueDouble::IfdValueDouble(std::vector<double> v) {
    type_ = IfdValueType::doubleValue;
    doubles_ = std::move(v);
}
IfdValueIfd::IfdValueIfd(std::vector<int64_t> v) {
    type_ = IfdValueType::ifd;
    ints_ = std::move(v);
}

// ---------------------------------------------------------------------------------------------
// Containers

bool IfdContainer::isEmpty() const {
    // Also true for an empty container. Through IfdDirectory::isEmpty, this covers sub-directories
    // at every depth.
    return std::all_of(dirs_.begin(), dirs_.end(), [](const IfdDirectory& d) { return d.isEmpty(); });
}

IfdDirectory* IfdContainer::find(const std::string& name) {
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return &dirs_[i];
    return nullptr;
}

const IfdDirectory* IfdContainer::find(const std::string& name) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return &dirs_[i];
    return nullptr;
}

// Appends a default directory when the name is missing. Growing dirs_ can invalidate pointers and
// references returned earlier by find, at or this operator.
IfdDirectory& IfdContainer::operator[](const std::string& name) {
    if (IfdDirectory* d = find(name)) return *d;
    names_.push_back(name);
    dirs_.emplace_back();
    return dirs_.back();
}

// Removes only the first match, and erases from both vectors so names_ and dirs_ stay at matching
// indices.
void IfdContainer::remove(const std::string& name) {
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) {
            names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(i));
            dirs_.erase(dirs_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void IfdContainer::clear() {
    names_.clear();
    dirs_.clear();
}

// Sensitive to order: the same directories inserted in a different order compare unequal.
bool IfdContainer::operator==(const IfdContainer& o) const { return names_ == o.names_ && dirs_ == o.dirs_; }

const IfdValue* IfdDirectory::find(uint16_t tag) const {
    for (const auto& e : entries_)
        if (e.first == tag) return &e.second;
    return nullptr;
}

IfdValue* IfdDirectory::find(uint16_t tag) {
    for (auto& e : entries_)
        if (e.first == tag) return &e.second;
    return nullptr;
}

// Replacing in place keeps the tag's position. The writer relies on this, because updating a
// pointer entry after layout must change neither the entry count nor the order.
void IfdDirectory::set(uint16_t tag, IfdValue value) {
    if (IfdValue* v = find(tag)) {
        *v = std::move(value);
    } else {
        entries_.emplace_back(tag, std::move(value));
    }
}

void IfdDirectory::remove(uint16_t tag) {
    // Drops every entry that has the tag; a missing tag does nothing.
    std::erase_if(entries_, [tag](const auto& e) { return e.first == tag; });
}

// ---------------------------------------------------------------------------------------------
// Writer

namespace {

// Each sub-directory name, paired with the top-level tag whose value holds that sub-directory's
// offset.
const std::pair<const char*, uint16_t> kSubDirectoryTags[] = {
    {"exif", exiftag::exifOffset}, {"interop", exiftag::interopOffset}, {"gps", exiftag::gpsOffset}};

// Bytes of the values too large for the 4-byte inline field. They are written after the directory,
// with no padding between them.
uint32_t largeValuesSize(const IfdDirectory& dir) {
    uint32_t total = 0;
    for (const auto& [tag, v] : dir.entries())
        if (v.size() > 4) total += v.size();
    return total;
}

// Count word, 12 bytes per entry, the next-directory word, then the out-of-line values. Example: 3
// entries with one 10-byte ascii value give 2 + 36 + 4 + 10 = 52.
uint32_t directorySize(const IfdDirectory& dir) {
    return 2 + 12 * static_cast<uint32_t>(dir.size()) + 4 + largeValuesSize(dir);
}

// Values over 4 bytes get dataOffset, which then advances by their size. This follows the same
// entry order that writeDirectoryLargeValues uses later, so the offsets match the data. Returns
// the offset after the last large value.
uint32_t writeDirectory(OutputBuffer& out, const IfdDirectory& dir, uint32_t dataOffset) {
    out.writeUint16(static_cast<uint16_t>(dir.size()));
    for (const auto& [tag, v] : dir.entries()) {
        out.writeUint16(tag);
        // A stripOffsets entry held as undefined is labelled as one long instead of with its own
        // type and length.
        if (tag == exiftag::stripOffsets && v.type() == IfdValueType::undefined) {
            out.writeUint16(static_cast<uint16_t>(IfdValueType::longValue));
            out.writeUint32(1);
        } else {
            out.writeUint16(static_cast<uint16_t>(v.type()));
            out.writeUint32(v.length());
        }
        const uint32_t size = v.size();
        if (size > 4) {
            out.writeUint32(dataOffset);
            dataOffset += size;
        } else {
            const size_t start = out.length();
            v.write(out);
            // Inline values shorter than 4 bytes are zero-padded so every entry stays 12 bytes
            // long.
            for (size_t n = out.length() - start; n < 4; ++n) out.writeByte(0);
        }
    }
    return dataOffset;
}

// Must run right after the directory's next-offset word, because writeDirectory pointed each large
// value there.
void writeDirectoryLargeValues(OutputBuffer& out, const IfdDirectory& dir) {
    for (const auto& [tag, v] : dir.entries())
        if (v.size() > 4) v.write(out);
}

}  // namespace

// Works in two passes. The first gives each directory an offset, with its sub-directories placed
// right after it and the thumbnail after everything. The second puts the real offsets into the
// pointer entries and writes the bytes. Both passes must see the same entry counts and value
// sizes.
void ExifData::write(OutputBuffer& out) {
    const bool savedOrder = out.bigEndian();
    out.setBigEndian(true);

    // TIFF header: the "MM" byte-order mark, 42, and the offset of the first directory, which
    // starts right after these 8 bytes.
    out.writeUint16(0x4D4D);
    out.writeUint16(42);
    out.writeUint32(8);

    (*this)["ifd0"];
    // ifd0 first, then the others in map order.
    std::vector<IfdDirectory*> order;
    // These pointers stay valid because nothing below adds to the container. ifd0 comes first, so
    // the header offset 8 points at it.
    order.push_back(find("ifd0"));
    for (size_t i = 0; i < count(); ++i)
        if (nameAt(i) != "ifd0") order.push_back(&at(i));

    IfdDirectory* ifd1 = find("ifd1");
    // A thumbnail is written only when an ifd1 exists to describe it. Otherwise any stale
    // thumbnail tags are dropped.
    const bool hasThumbnail = ifd1 && !thumbnail.empty();
    if (ifd1) {
        if (hasThumbnail) {
            // Placeholder offset, so that ifd1 has its final entry count before layout. The real
            // offset is set once the end of all directories is known.
            ifd1->set(exiftag::jpegInterchangeFormat, IfdValueLong(0u));
            ifd1->set(exiftag::jpegInterchangeFormatLength, IfdValueLong(static_cast<uint32_t>(thumbnail.size())));
        } else {
            ifd1->remove(exiftag::jpegInterchangeFormat);
            ifd1->remove(exiftag::jpegInterchangeFormatLength);
        }
    }

    struct Layout {
        uint32_t offset = 0;
        std::vector<uint32_t> subOffsets;
    };
    std::vector<Layout> layout(order.size());
    uint32_t a = 8;
    for (size_t i = 0; i < order.size(); ++i) {
        IfdDirectory& dir = *order[i];
        layout[i].offset = a;
        // Pointer entries are added as placeholders or removed before sizing, so directorySize
        // counts exactly the entries that will be written.
        for (const auto& [name, tag] : kSubDirectoryTags) {
            if (dir.sub.has(name)) {
                dir.set(tag, IfdValueLong(0u));
            } else {
                dir.remove(tag);
            }
        }
        a += directorySize(dir);
        // Sub-directories directly follow their parent. Example: ifd0 at 8 with 4 entries and 10
        // bytes of large values takes 2 + 48 + 4 + 10 = 64, so its first sub-directory starts at
        // 72.
        for (size_t s = 0; s < dir.sub.count(); ++s) {
            layout[i].subOffsets.push_back(a);
            a += directorySize(dir.sub.at(s));
        }
    }
    // The thumbnail follows the last directory. Replacing the existing entry leaves ifd1's size
    // unchanged.
    if (hasThumbnail) ifd1->set(exiftag::jpegInterchangeFormat, IfdValueLong(a));

    for (size_t i = 0; i < order.size(); ++i) {
        IfdDirectory& dir = *order[i];
        for (const auto& [name, tag] : kSubDirectoryTags) {
            // A sub-directory whose name is not in kSubDirectoryTags is still laid out and
            // written, but no entry points at it.
            for (size_t s = 0; s < dir.sub.count(); ++s)
                if (dir.sub.nameAt(s) == name) dir.set(tag, IfdValueLong(layout[i].subOffsets[s]));
        }
        // Large values start right after the entries and the next-offset word, as directorySize
        // assumed.
        writeDirectory(out, dir, layout[i].offset + 2 + 12 * static_cast<uint32_t>(dir.size()) + 4);
        // Links the top-level directories in order; the last one ends the chain with 0.
        out.writeUint32(i + 1 < order.size() ? layout[i + 1].offset : 0);
        writeDirectoryLargeValues(out, dir);
        for (size_t s = 0; s < dir.sub.count(); ++s) {
            const IfdDirectory& sub = dir.sub.at(s);
            writeDirectory(out, sub, layout[i].subOffsets[s] + 2 + 12 * static_cast<uint32_t>(sub.size()) + 4);
            // Sub-directories are not chained.
            out.writeUint32(0);
            writeDirectoryLargeValues(out, sub);
        }
    }
    // Written last, at the offset that was computed as a.
    if (hasThumbnail) out.writeBytes(thumbnail);
    out.setBigEndian(savedOrder);
}

std::vector<uint8_t> ExifData::toBytes() {
    OutputBuffer out(1024);
    write(out);
    return out.takeBytes();
}

// Gives 0 for a missing ifd0 or tag, an empty value, or anything outside 1..8. Only the first
// element counts.
int ExifData::orientation() const {
    const IfdDirectory* d = find("ifd0");
    if (!d) return 0;
    const IfdValue* v = d->find(exiftag::orientation);
    if (!v || v->length() == 0) return 0;
    const int64_t o = v->toInt();
    return o >= 1 && o <= 8 ? static_cast<int>(o) : 0;
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

// Parses one TIFF block. Offsets are relative to the block's first byte. visited_ persists between
// calls, so each reader serves a single read().
class ExifReader {
public:
    explicit ExifReader(std::span<const uint8_t> block) : data_(block) {}

    ExifData read() {
        ExifData exif;
        // Fewer than 8 bytes cannot hold the header, so an empty ExifData is returned.
        if (data_.size() < 8) return exif;
        ByteReader r(data_);
        const uint16_t order = r.readUint16();
        // "II" leaves big_ false; any other mark ends the read.
        if (order == 0x4D4D) {
            big_ = true;
        } else if (order != 0x4949) {
            return exif;
        }
        r.setBigEndian(big_);
        if (r.readUint16() != 42) return exif;
        uint32_t offset = r.readUint32();
        int index = 0;
        // Directory chain, each offset visited once.
        while (offset != 0 && index < 16 && visited_.insert(offset).second) {
            // The chain stops at offset 0, after 16 directories, at an offset already seen
            // (including one read as a sub-directory), or at a directory that cannot be read.
            // Directories are named by chain position: ifd0, ifd1, and so on.
            IfdDirectory dir;
            uint32_t next = 0;
            if (!readDirectory(offset, dir, next, true)) break;
            exif["ifd" + std::to_string(index)] = std::move(dir);
            ++index;
            offset = next;
        }
        // Thumbnail of ifd1.
        if (const IfdDirectory* ifd1 = exif.find("ifd1")) {
            // The thumbnail is copied only when both tags exist, the offset is positive and offset
            // + length fits in the block. The sum is taken in 64 bits so it cannot wrap.
            const IfdValue* off = ifd1->find(exiftag::jpegInterchangeFormat);
            const IfdValue* len = ifd1->find(exiftag::jpegInterchangeFormatLength);
            if (off && len) {
                const int64_t o = off->toInt(), n = len->toInt();
                if (o > 0 && n > 0 && static_cast<uint64_t>(o) + static_cast<uint64_t>(n) <= data_.size())
                    exif.thumbnail.assign(data_.begin() + o, data_.begin() + o + n);
            }
        }
        return exif;
    }

private:
    // Entries whose value cannot be read are dropped, and a repeated tag keeps its last readable
    // value through set(). Only top-level directories follow pointer tags, so sub-directories
    // nested deeper are not read.
    bool readDirectory(uint32_t offset, IfdDirectory& dir, uint32_t& next, bool topLevel) {
        const auto read = readIfdEntries(data_, big_, offset);
        if (!read) return false;
        for (const IfdEntry& e : read->entries) {
            // Unknown types and values larger than the block are skipped.
            auto value = readIfdValue(data_, big_, e);
            if (!value) continue;
            // The pointer entry itself is still stored in dir, next to the parsed sub-directory.
            if (topLevel) readSubDirectory(e.tag, *value, dir);
            dir.set(e.tag, std::move(*value));
        }
        // A directory that was cut short still counts as read, and its next is 0.
        next = read->next;
        return true;
    }

    // The "exif", "interop" or "gps" directory an entry of a top-level directory points at.
    void readSubDirectory(uint16_t tag, const IfdValue& value, IfdDirectory& dir) {
        const char* subName = nullptr;
        for (const auto& [name, subTag] : kSubDirectoryTags)
            if (subTag == tag) subName = name;
        if (!subName) return;
        // An offset that is 0, negative or past the block is ignored. An offset already visited is
        // skipped, so a sub-directory pointing back into the chain cannot loop. A directory that
        // fails to read stays marked as visited.
        const int64_t subOffset = value.toInt();
        if (subOffset > 0 && subOffset < static_cast<int64_t>(data_.size()) &&
            visited_.insert(static_cast<uint32_t>(subOffset)).second) {
            IfdDirectory sub;
            uint32_t ignored = 0;
            if (readDirectory(static_cast<uint32_t>(subOffset), sub, ignored, false)) dir.sub[subName] = std::move(sub);
        }
    }

    std::span<const uint8_t> data_;
    bool big_ = false;
    // Shared by the chain walk and the sub-directory walk, so no offset is parsed twice in one
    // read.
    std::set<uint32_t> visited_;
};

}  // namespace

ExifData readExif(std::span<const uint8_t> tiffBlock) {
    // Any std::exception thrown while reading discards the partial result and yields an empty
    // ExifData.
    try {
        return ExifReader(tiffBlock).read();
    } catch (const std::exception&) {
        return ExifData();
    }
}

ExifData readExifApp1(std::span<const uint8_t> block) {
    static const uint8_t kExifId[] = {'E', 'x', 'i', 'f', 0, 0};
    // Without the identifier, the block is parsed as it is.
    if (block.size() >= 6 && std::memcmp(block.data(), kExifId, 6) == 0) block = block.subspan(6);
    return readExif(block);
}

}  // namespace img
