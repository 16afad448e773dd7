// Segment parsing: frame header, tables, restart interval, application data (JFIF, EXIF, ICC,
// Adobe) and scan headers (T.81 B.2).
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/formats/jpeg/jpeg_decoder_internal.h"
#include "image/formats/jpeg/jpeg_tables.h"

namespace img::jpeg {

namespace {

// readScan throws once more scans than this are seen, so a stream of endless empty scans cannot
// run on.
constexpr int kMaxScans = 1000;

// Lowercase hex without a prefix for error messages: 0xC3 gives "c3", and the do-while makes 0
// give "0".
std::string hex(int v) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v > 0);
    return s;
}

bool isRestartMarker(int code) { return code >= 0xD0 && code <= 0xD7; }

// Frame types of other coding processes (lossless, hierarchical, arithmetic).
bool isUnhandledFrame(int code) {
    switch (code) {
        case 0xC3:
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xC9:
        case 0xCA:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF: return true;
        default: return false;
    }
}

// A segment length that ran over the next marker: the reader is put back on that marker.
bool backUpToMarker(ByteReader& r) {
    const size_t p = r.position();
    const auto d = r.data();
    // The three bytes before the position must be 0xFF followed by a code in 0xC0..0xFE; when they
    // are not, the caller reports the marker as unknown.
    if (p >= 3 && d[p - 3] == 0xFF && d[p - 2] >= 0xC0 && d[p - 2] <= 0xFE) {
        r.setPosition(p - 3);
        return true;
    }
    return false;
}

// Whether the entropy-coded data at the reader's position is empty: a marker other than a
// restart marker, or the end, follows at once.
bool scanDataEmpty(const ByteReader& r) {
    const auto d = r.data();
    const size_t p = r.position();
    // 0xFF 0x00 is a stuffed data byte and a restart marker continues the data, so neither counts
    // as empty; 0xFF 0xFF is fill before a marker and does.
    return p >= d.size() || (d[p] == 0xFF && (p + 1 >= d.size() || d[p + 1] == 0xFF ||
                                              (d[p + 1] != 0x00 && !isRestartMarker(d[p + 1]))));
}

}  // namespace

// Returns the marker code, or 0 at the end of the stream; 0 cannot be a real code because 0x00
// after 0xFF is skipped as stuffing.
int JpegData::nextMarker(ByteReader& r) {
    // Skip to 0xFF, skip fill bytes, take the code; 0x00 is stuffing, so search on.
    while (!r.isEOS()) {
        if (r.readByte() != 0xFF) continue;
        int c = 0xFF;
        while (c == 0xFF) {
            if (r.isEOS()) return 0;
            c = r.readByte();
        }
        if (c != 0) return c;
    }
    return 0;
}

// Each parser gets a sub-reader bounded to its segment's payload. In tablesOnly mode SOI markers
// are passed over and scans are not decoded; their entropy-coded data is then skipped by
// nextMarker's search.
void JpegData::readSegments(ByteReader& r, bool tablesOnly) {
    for (;;) {
        const int code = nextMarker(r);
        // 0xD9 is EOI.
        if (code == 0 || code == 0xD9) return;
        if (code == 0xD8 && tablesOnly) continue;
        // Restart markers and 0x01 carry no length field.
        if (isRestartMarker(code) || code == 0x01) continue;
        const int length = r.readUint16();
        // The length counts its own two bytes, so anything below 2 is malformed.
        if (length < 2) throw ImageException(jpegmsg::kInvalidBlock);
        const size_t payload = static_cast<size_t>(length - 2);
        if (code == 0xC0 || code == 0xC1 || code == 0xC2) {
            ByteReader s = r.readSubReader(payload);
            readFrame(s, code);
        } else if (isUnhandledFrame(code)) {
            throw ImageException(std::string(jpegmsg::kUnhandledFrameType) + hex(code));
        } else if (code == 0xC4) {
            ByteReader s = r.readSubReader(payload);
            readDht(s);
        } else if (code == 0xDB) {
            ByteReader s = r.readSubReader(payload);
            readDqt(s);
        } else if (code == 0xDD) {
            ByteReader s = r.readSubReader(payload);
            // Only the interval is read; any further bytes in the payload are ignored.
            restartInterval_ = s.readUint16();
        } else if (code == 0xDA) {
            ByteReader s = r.readSubReader(payload);
            // readScan receives the outer reader as well, because the entropy-coded data follows
            // the SOS segment there.
            if (!tablesOnly) readScan(r, s);
        } else if (code == 0xFE) {
            // Comments carry nothing for the image.
            r.skip(payload);
        } else if (code >= 0xE0 && code <= 0xEF) {
            readApp(code, r.readBytes(payload));
        } else if (!backUpToMarker(r)) {
            throw ImageException(std::string(jpegmsg::kUnknownMarker) + hex(code));
        }
    }
}

void JpegData::readFrame(ByteReader& s, int code) {
    // Counted before the duplicate check, so a second frame is counted even though it throws.
    ++frameCount_;
    if (frame_) throw ImageException(jpegmsg::kDuplicateFrame);
    JpegFrame f;
    // 0xC0 and 0xC1 share the sequential path; only 0xC2 is progressive.
    f.progressive = code == 0xC2;
    f.precision = s.readByte();
    f.height = s.readUint16();
    f.width = s.readUint16();
    const int n = s.readByte();
    if (f.width == 0 || f.height == 0)
        throw ImageException(std::string(jpegmsg::kInvalidDimensions) + std::to_string(f.width) + "x" +
                             std::to_string(f.height));
    // The product is taken in 64 bits because 65535 x 65535 overflows 32; a limit of zero or less
    // means no limit.
    if (maxPixels_ > 0 && static_cast<int64_t>(f.width) * f.height > maxPixels_)
        throw LimitException(std::string(jpegmsg::kDimensionsPrefix) + std::to_string(f.width) + "x" +
                             std::to_string(f.height) + " exceed the maximum of " + std::to_string(maxPixels_) +
                             " pixels");
    if (n == 0 || n > 4) throw ImageException(std::string(jpegmsg::kUnsupportedComponents) + std::to_string(n));
    for (int i = 0; i < n; ++i) {
        JpegComponent c;
        c.id = s.readByte();
        const int sampling = s.readByte();
        c.h = sampling >> 4;
        c.v = sampling & 15;
        // Masked to 0..3, so every selector names one of the four table slots.
        c.quantIndex = s.readByte() & 3;
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) throw ImageException(jpegmsg::kInvalidSampling);
        f.hMax = std::max(f.hMax, c.h);
        f.vMax = std::max(f.vMax, c.v);
        f.components.push_back(std::move(c));
    }
    frame_ = std::move(f);
}

void JpegData::readDqt(ByteReader& s) {
    while (!s.isEOS()) {
        const int pq = s.readByte();
        const int index = pq & 15;
        if (index > 3) throw ImageException(jpegmsg::kInvalidQuantTables);
        const bool wide = (pq >> 4) != 0;
        // A non-zero high nibble of Pq means 16-bit entries (128 bytes), otherwise 8-bit entries
        // (64 bytes); one segment may define several tables.
        if (s.remaining() < (wide ? 128u : 64u)) throw ImageException(jpegmsg::kBadDqtLength);
        // Kept in the transposed order of the coefficients.
        auto& table = quant_[static_cast<size_t>(index)];
        // Entries arrive in zigzag order; the k-th goes to its place in the transposed layout the
        // IDCT kernels read. Redefining a slot overwrites it.
        for (int k = 0; k < 64; ++k)
            table[kZigzagTransposed[static_cast<size_t>(k)]] = wide ? s.readUint16() : s.readByte();
    }
}

void JpegData::readDht(ByteReader& s) {
    while (!s.isEOS()) {
        const int tc = s.readByte();
        const size_t index = static_cast<size_t>(tc & 15);
        std::array<uint8_t, 16> counts{};
        int total = 0;
        // Up to 16 x 255 = 4080 symbols follow the counts.
        for (auto& c : counts) {
            c = s.readByte();
            total += c;
        }
        const auto symbols = s.readBytes(static_cast<size_t>(total));
        // A class nibble of 1 selects the AC list; any other value is treated as DC.
        auto& list = (tc >> 4) == 1 ? acTables_ : dcTables_;
        // The destination index can be any of 0..15; the list grows to hold it.
        if (list.size() <= index) list.resize(index + 1);
        // Components of earlier scans point at the table: a redefinition replaces it in place.
        if (list[index]) {
            *list[index] = HuffmanTable(counts, symbols);
        } else {
            list[index] = std::make_unique<HuffmanTable>(counts, symbols);
        }
    }
}

void JpegData::readApp(int code, std::span<const uint8_t> p) {
    auto startsWith = [&](const char* id, size_t n) { return p.size() >= n && std::memcmp(p.data(), id, n) == 0; };
    // Once banding has started, a later EXIF or Adobe segment is recorded, since output is already
    // being written.
    if (banding_ && (code == 0xE1 || code == 0xEE)) metadataAfterBanding_ = true;
    if (code == 0xE0 && startsWith("JFIF\0", 5)) {
        // The JFIF payload needs 12 bytes: the 5-byte id, two version bytes, the unit byte and two
        // big-endian 16-bit densities.
        if (p.size() >= 12) {
            JpegJfif j;
            j.majorVersion = p[5];
            j.minorVersion = p[6];
            j.densityUnits = p[7];
            j.xDensity = p[8] << 8 | p[9];
            j.yDensity = p[10] << 8 | p[11];
            jfif_ = j;
        }
    } else if (code == 0xE1 && startsWith("Exif\0\0", 6)) {
        exif_ = readExif(p.subspan(6));
    } else if (code == 0xE2 && startsWith("ICC_PROFILE\0", 12)) {
        // The sequence number and count follow the 12-byte id; chunks are kept in arrival order
        // for joinIccChunks.
        if (p.size() >= 14) icc_.push_back({p[12], p[13], std::vector<uint8_t>(p.begin() + 14, p.end())});
    } else if (code == 0xEE && startsWith("Adobe\0", 6)) {
        if (p.size() >= 12) adobeTransform_ = p[11];
    }
}

void JpegData::readScan(ByteReader& r, ByteReader& s) {
    if (++scanCount_ > kMaxScans) throw ImageException(jpegmsg::kTooManyScans);
    if (!frame_) throw ImageException(jpegmsg::kInvalidSos);
    // While banding, a further scan is not decoded; the RestartDecode exception goes to the
    // caller.
    if (banding_) throw RestartDecode{};
    const int n = s.readByte();
    if (n < 1 || n > 4) throw ImageException(jpegmsg::kInvalidSos);
    std::vector<JpegComponent*> comps;
    for (int i = 0; i < n; ++i) {
        const int id = s.readByte();
        const int tables = s.readByte();
        const auto it = std::find_if(frame_->components.begin(), frame_->components.end(),
                                     [&](const JpegComponent& fc) { return fc.id == id; });
        if (it == frame_->components.end()) throw ImageException(jpegmsg::kInvalidSosComponent);
        JpegComponent* c = &*it;
        const size_t dc = static_cast<size_t>(tables >> 4);
        const size_t ac = static_cast<size_t>(tables & 15);
        // A selector naming a table not yet defined leaves the component's previous table in
        // place.
        if (dc < dcTables_.size() && dcTables_[dc]) c->huffmanTableDC = dcTables_[dc].get();
        if (ac < acTables_.size() && acTables_[ac]) c->huffmanTableAC = acTables_[ac].get();
        comps.push_back(c);
    }
    const int ss = s.readByte();
    const int se = s.readByte();
    // High nibble Ah, low nibble Al, passed separately to decodeScan.
    const int a = s.readByte();

    // An empty scan changes nothing, and must not make the frame allocate.
    if (scanDataEmpty(r)) return;

    if (!framePrepared_) {
        const JpegFrame& f = *frame_;
        // Banding is chosen once, on the first non-empty scan: it needs permission, a sequential
        // frame and a scan covering every component, and a single-component scan qualifies only
        // when that component is sampled 1x1.
        banding_ = bandingAllowed_ && !f.progressive && comps.size() == f.components.size() &&
                   (comps.size() > 1 || (comps[0]->h == 1 && comps[0]->v == 1));
        prepareFrame();
        if (banding_) prepareWriter();
    }
    decodeScan(comps, ss, se, a >> 4, a & 15, r);
}

IccProfile joinIccChunks(const std::vector<IccChunk>& chunks) {
    IccProfile profile;
    profile.name = "ICC_PROFILE";
    profile.compression = IccProfileCompression::none;
    // ICC.1 Annex B: a profile may span several segments numbered 1..n. When the set is
    // complete the pieces are joined in order; otherwise the last segment stands alone.
    const int n = chunks.back().count;
    // Example: three chunks all with count 3 and sequences 2, 1, 3 are joined as 1, 2, 3. A
    // duplicate sequence, a mismatched count or a missing chunk leaves only the last chunk's data.
    bool complete = n > 1 && static_cast<int>(chunks.size()) == n;
    std::vector<const IccChunk*> ordered(static_cast<size_t>(std::max(n, 0)), nullptr);
    for (const auto& chunk : chunks) {
        if (!complete) break;
        if (chunk.count != n || chunk.sequence < 1 || chunk.sequence > n || ordered[chunk.sequence - 1]) {
            complete = false;
            break;
        }
        ordered[chunk.sequence - 1] = &chunk;
    }
    if (complete) {
        for (const IccChunk* chunk : ordered)
            profile.data.insert(profile.data.end(), chunk->data.begin(), chunk->data.end());
    } else {
        profile.data = chunks.back().data;
    }
    return profile;
}

bool hasFrameAndScan(std::span<const uint8_t> bytes, DeclaredSize* size) {
    // Checks the structure without parsing tables: it walks markers by their lengths from the SOI
    // at the start, stepping byte by byte over entropy-coded data.
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    size_t p = 2;
    bool frame = false;
    bool scan = false;
    while (p < bytes.size()) {
        if (bytes[p] != 0xFF) {
            ++p;
            continue;
        }
        while (p < bytes.size() && bytes[p] == 0xFF) ++p;
        if (p >= bytes.size()) break;
        const int code = bytes[p++];
        if (code == 0) continue;
        if (code == 0xD9) break;
        if (isRestartMarker(code) || code == 0x01 || code == 0xD8) continue;
        if (p + 2 > bytes.size()) break;
        const size_t length = static_cast<size_t>(bytes[p] << 8 | bytes[p + 1]);
        // A truncated or malformed length ends the walk rather than reporting an error.
        if (length < 2) break;
        if (code == 0xC0 || code == 0xC1 || code == 0xC2) {
            frame = true;
            // The SOF payload after the two length bytes is precision, height, then width, both
            // big-endian; the last frame seen wins.
            if (size && p + 7 <= bytes.size()) {
                size->height = bytes[p + 3] << 8 | bytes[p + 4];
                size->width = bytes[p + 5] << 8 | bytes[p + 6];
            }
        }
        if (code == 0xDA) {
            // An SOS seen before any SOF still counts at the end if a frame follows later.
            if (frame) return true;
            scan = true;
        }
        p += length;
    }
    return frame && scan;
}

}  // namespace img::jpeg
