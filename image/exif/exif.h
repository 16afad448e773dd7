// EXIF metadata: named TIFF-style directories of typed values, serialised as a self-contained
// big-endian TIFF structure (TIFF 6.0 directories as EXIF uses them).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace img {

class OutputBuffer;

// The index is the TIFF field type code.
enum class IfdValueType : uint8_t {
    none = 0,
    byte = 1,
    ascii = 2,
    shortValue = 3,
    longValue = 4,
    rational = 5,
    sByte = 6,
    undefined = 7,
    sShort = 8,
    sLong = 9,
    sRational = 10,
    single = 11,
    doubleValue = 12,
    ifd = 13
};

int ifdElementSize(IfdValueType type);

// A typed list of values. Integers (and rational numerators/denominators) are kept as int64,
// floating-point values as double, ascii and undefined as bytes.
class IfdValue {
public:
    IfdValue() = default;
    IfdValueType type() const { return type_; }
    // Elements: characters + 1 for ascii, bytes for byte/undefined/sByte, pairs for rationals.
    uint32_t length() const;
    uint32_t size() const { return length() * static_cast<uint32_t>(ifdElementSize(type_)); }

    int64_t toInt(size_t index = 0) const;    // numerator for rationals
    double toDouble(size_t index = 0) const;  // numerator / denominator for rationals
    std::string toAscii() const;
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    const std::vector<int64_t>& ints() const { return ints_; }
    const std::vector<double>& doubles() const { return doubles_; }

    // Writes the elements big- or little-endian as the buffer is set.
    void write(OutputBuffer& out) const;

    bool operator==(const IfdValue&) const = default;

protected:
    IfdValueType type_ = IfdValueType::none;
    std::vector<uint8_t> bytes_;   // byte, ascii (without the terminator), sByte, undefined
    std::vector<int64_t> ints_;    // short, long, sShort, sLong, ifd; rationals as num, den pairs
    std::vector<double> doubles_;  // single, double
};

struct IfdValueByte : IfdValue {
    explicit IfdValueByte(std::vector<uint8_t> v);
};
struct IfdValueAscii : IfdValue {
    explicit IfdValueAscii(std::string s);
};
struct IfdValueShort : IfdValue {
    explicit IfdValueShort(std::vector<int64_t> v);
    IfdValueShort(uint16_t v) : IfdValueShort(std::vector<int64_t>{v}) {}
};
struct IfdValueLong : IfdValue {
    explicit IfdValueLong(std::vector<int64_t> v);
    IfdValueLong(uint32_t v) : IfdValueLong(std::vector<int64_t>{v}) {}
};
struct IfdValueRational : IfdValue {
    IfdValueRational(uint32_t num, uint32_t den);
    explicit IfdValueRational(std::vector<int64_t> numDenPairs);
};
struct IfdValueSByte : IfdValue {
    explicit IfdValueSByte(std::vector<uint8_t> v);
};
struct IfdValueUndefined : IfdValue {
    explicit IfdValueUndefined(std::vector<uint8_t> v);
};
struct IfdValueSShort : IfdValue {
    explicit IfdValueSShort(std::vector<int64_t> v);
};
struct IfdValueSLong : IfdValue {
    explicit IfdValueSLong(std::vector<int64_t> v);
};
struct IfdValueSRational : IfdValue {
    IfdValueSRational(int32_t num, int32_t den);
    explicit IfdValueSRational(std::vector<int64_t> numDenPairs);
};
struct IfdValueSingle : IfdValue {
    explicit IfdValueSingle(std::vector<double> v);
};
struct IfdValueDouble : IfdValue {
    explicit IfdValueDouble(std::vector<double> v);
};
struct IfdValueIfd : IfdValue {
    explicit IfdValueIfd(std::vector<int64_t> v);
};

class IfdDirectory;

// Insertion-ordered map from a name to a directory.
class IfdContainer {
public:
    bool isEmpty() const;  // no entry in any directory at any depth
    bool has(const std::string& name) const { return find(name) != nullptr; }
    IfdDirectory* find(const std::string& name);
    const IfdDirectory* find(const std::string& name) const;
    IfdDirectory& operator[](const std::string& name);  // created at the end when missing
    void remove(const std::string& name);
    size_t count() const { return names_.size(); }
    const std::string& nameAt(size_t i) const { return names_[i]; }
    IfdDirectory& at(size_t i);
    const IfdDirectory& at(size_t i) const;
    void clear();
    bool operator==(const IfdContainer&) const;

private:
    std::vector<std::string> names_;
    std::vector<IfdDirectory> dirs_;
};

// Insertion-ordered map from a 16-bit tag to a value, plus sub-directories "exif", "interop", "gps".
class IfdDirectory {
public:
    bool isEmpty() const { return entries_.empty() && sub.isEmpty(); }
    size_t size() const { return entries_.size(); }
    bool has(uint16_t tag) const { return find(tag) != nullptr; }
    const IfdValue* find(uint16_t tag) const;
    IfdValue* find(uint16_t tag);
    void set(uint16_t tag, IfdValue value);  // replaces in place, or appends
    void remove(uint16_t tag);
    const std::vector<std::pair<uint16_t, IfdValue>>& entries() const { return entries_; }
    bool operator==(const IfdDirectory&) const = default;

    IfdContainer sub;

private:
    std::vector<std::pair<uint16_t, IfdValue>> entries_;
};

inline IfdDirectory& IfdContainer::at(size_t i) { return dirs_[i]; }
inline const IfdDirectory& IfdContainer::at(size_t i) const { return dirs_[i]; }

namespace exiftag {
constexpr uint16_t orientation = 274;
constexpr uint16_t stripOffsets = 273;
constexpr uint16_t jpegInterchangeFormat = 513;
constexpr uint16_t jpegInterchangeFormatLength = 514;
constexpr uint16_t exifOffset = 34665;
constexpr uint16_t gpsOffset = 34853;
constexpr uint16_t interopOffset = 40965;
}  // namespace exiftag

class ExifData : public IfdContainer {
public:
    std::vector<uint8_t> thumbnail;

    // Appends the structure to `out`, big-endian; the buffer's byte order is restored afterwards.
    // Adds "ifd0" when missing and rewrites the pointer and thumbnail entries.
    void write(OutputBuffer& out);
    std::vector<uint8_t> toBytes();  // write() into a fresh buffer

    // Orientation of "ifd0" (1..8), or 0 when absent.
    int orientation() const;

    bool operator==(const ExifData& o) const { return IfdContainer::operator==(o) && thumbnail == o.thumbnail; }
};

// Reads a TIFF-structured EXIF block (starting at "II" or "MM"). Whatever cannot be read is
// skipped: offsets out of range, directory loops, counts larger than the block.
ExifData readExif(std::span<const uint8_t> tiffBlock);
// Same, for a block that may start with the APP1 "Exif\0\0" identifier.
ExifData readExifApp1(std::span<const uint8_t> block);

}  // namespace img
