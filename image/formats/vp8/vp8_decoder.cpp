// VP8 key-frame decoding (RFC 6386): frame header, modes, tokens, reconstruction, loop filter and
// conversion to RGBA, one macroblock row at a time.
//
// Prediction reads unfiltered neighbours, while the loop filter rewrites them; so every macroblock
// is reconstructed in a small workspace fed from saved unfiltered edges (the bottom row of the
// macroblock row above, the right column of the macroblock on the left), then copied into a
// window of the frame where it is filtered at once. The window holds one macroblock row plus the
// lines above it that the filter and the chroma upsampler still need; rows leave it as RGBA as
// soon as no later filtering can touch them.
#include "image/formats/vp8/vp8_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "image/formats/vp8/vp8_bool_decoder.h"
#include "image/formats/vp8/vp8_decoder_internal.h"
#include "image/formats/vp8/vp8_dsp.h"
#include "image/formats/vp8/vp8_tables.h"
#include "image/util/stop.h"

namespace img {

namespace {

using namespace vp8;

constexpr const char* kBadHeaderMessage = "Invalid image data: not a VP8 key frame";
constexpr const char* kTruncatedHeaderMessage = "Invalid image data: VP8 first partition is truncated";
constexpr const char* kBadPartitionsMessage = "Invalid image data: VP8 partition sizes exceed the data";
constexpr const char* kTruncatedDataMessage = "Invalid image data: VP8 data is truncated";

constexpr size_t kFrameHeaderSize = 10;  // frame tag, start code, width and height
// A partition may need this many bytes past its end before the stream counts as truncated: the
// reference decoder accepts streams cut by a byte or two as long as the missing bits are never
// decisive, and so do we; anything more is an error instead of silently invented zeros.
constexpr size_t kReadSlack = 1;

// Workspace geometry: 32-byte rows; column -1 holds the left edge, row -1 the top edge with four
// above-right pixels at columns 16..19.
constexpr ptrdiff_t kWs = 32;
constexpr int kWsOrigin = kWs + 8;

struct SegmentHeader {
    bool enabled = false;
    bool updateMap = false;
    bool absolute = false;
    int quant[4] = {0, 0, 0, 0};
    int filterLevel[4] = {0, 0, 0, 0};
    uint8_t treeProbs[3] = {255, 255, 255};
};

struct FilterHeader {
    bool simple = false;
    int level = 0;
    int sharpness = 0;
    bool deltaEnabled = false;
    int refDelta[4] = {0, 0, 0, 0};
    int modeDelta[4] = {0, 0, 0, 0};
};

struct Dequant {
    int y1[2];  // dc, ac
    int y2[2];
    int uv[2];
};

struct FilterParams {
    int level = 0;  // 0: not filtered
    int interior = 0;
    int hevThreshold = 0;
    int mbLimit = 0;
    int subLimit = 0;
};

int clampQ(int q) { return q < 0 ? 0 : (q > 127 ? 127 : q); }

class FrameDecoder {
public:
    FrameDecoder(std::span<const uint8_t> payload, int width, int height)
        : data_(payload), width_(width), height_(height) {}

    // `target` gives the output rows (start, stride); it is asked once the first macroblock row
    // has decoded from real data, so a file without it allocates no picture.
    void decode(const std::function<std::pair<uint8_t*, size_t>()>& target);

private:
    void parseHeaders();
    void setupPartitions(size_t firstPartEnd, int log2Count);
    void computeDequant(int yac, int ydc, int y2dc, int y2ac, int uvdc, int uvac);
    void computeFilterParams();

    void decodeMacroblock(int mbx, int mby, BoolDecoder& tokens);
    bool readTokens(BoolDecoder& br, const Dequant& dq, bool hasY2, int mbx);
    int readBlock(BoolDecoder& br, int type, int ctx, int first, int dcQ, int acQ, int16_t* out);
    void loadEdges(int mbx, int mby);
    void reconstruct(int mbx, int mby);
    void filterMacroblock(int mbx, int mby);
    void emitRows(int mby, uint8_t* rgba, size_t rgbaStride);
    void checkOverrun(const BoolDecoder& br) const;

    std::span<const uint8_t> data_;
    int width_;
    int height_;
    int mbw_ = 0;
    int mbh_ = 0;

    BoolDecoder header_;
    std::array<BoolDecoder, 8> partitions_;
    int numPartitions_ = 1;

    SegmentHeader segment_;
    FilterHeader filter_;
    Dequant dequant_[4] = {};
    FilterParams filterParams_[4][2] = {};  // [segment][is B_PRED]
    uint8_t coeffProbs_[kNumBlockTypes][kNumBands][kNumContexts][kNumProbs];
    bool skipEnabled_ = false;
    int skipProb_ = 0;

    // Per macroblock being decoded.
    int segmentId_ = 0;
    bool skip_ = false;
    int yMode_ = DC_PRED;
    int uvMode_ = DC_PRED;
    uint8_t bModes_[16] = {};
    bool hasCoeffs_ = false;
    alignas(16) int16_t coeffs_[25 * 16] = {};
    uint8_t blockEnd_[25] = {};  // position after the last token of each block

    // Contexts along the macroblock row above and on the left.
    std::vector<uint8_t> aboveBModes_;  // 4 per macroblock column
    uint8_t leftBModes_[4] = {};
    std::vector<uint8_t> aboveNz_;  // 9 per column: 4 Y, 2 U, 2 V, Y2
    uint8_t leftNz_[9] = {};

    // Unfiltered bottom rows of the macroblock row above.
    std::vector<uint8_t> topY_, topU_, topV_;
    alignas(16) uint8_t wsY_[kWs * 17] = {};
    alignas(16) uint8_t wsU_[kWs * 9] = {};
    alignas(16) uint8_t wsV_[kWs * 9] = {};

    // Window of the frame: 8 luma lines (4 chroma lines) above the current macroblock row, then the
    // row itself.
    std::vector<uint8_t> winY_, winU_, winV_;
    ptrdiff_t strideY_ = 0;
    ptrdiff_t strideUV_ = 0;
    int nextOutputRow_ = 0;
};

void FrameDecoder::decode(const std::function<std::pair<uint8_t*, size_t>()>& target) {
    uint8_t* rgba = nullptr;
    size_t rgbaStride = 0;
    mbw_ = (width_ + 15) >> 4;
    mbh_ = (height_ + 15) >> 4;
    parseHeaders();

    aboveBModes_.assign(static_cast<size_t>(mbw_) * 4, B_DC_PRED);
    aboveNz_.assign(static_cast<size_t>(mbw_) * 9, 0);
    topY_.assign(static_cast<size_t>(mbw_) * 16, 127);
    topU_.assign(static_cast<size_t>(mbw_) * 8, 127);
    topV_.assign(static_cast<size_t>(mbw_) * 8, 127);
    strideY_ = static_cast<ptrdiff_t>(mbw_) * 16;
    strideUV_ = static_cast<ptrdiff_t>(mbw_) * 8;
    winY_.assign(static_cast<size_t>(strideY_) * 24, 0);
    winU_.assign(static_cast<size_t>(strideUV_) * 12, 0);
    winV_.assign(static_cast<size_t>(strideUV_) * 12, 0);

    for (int mby = 0; mby < mbh_; ++mby) {
        pollStop();
        BoolDecoder& tokens = partitions_[static_cast<size_t>(mby & (numPartitions_ - 1))];
        std::memset(leftBModes_, B_DC_PRED, sizeof leftBModes_);
        std::memset(leftNz_, 0, sizeof leftNz_);
        if (mby > 0) {
            std::memcpy(winY_.data(), winY_.data() + 16 * strideY_, static_cast<size_t>(8 * strideY_));
            std::memcpy(winU_.data(), winU_.data() + 8 * strideUV_, static_cast<size_t>(4 * strideUV_));
            std::memcpy(winV_.data(), winV_.data() + 8 * strideUV_, static_cast<size_t>(4 * strideUV_));
        }
        for (int mbx = 0; mbx < mbw_; ++mbx) {
            decodeMacroblock(mbx, mby, tokens);
            reconstruct(mbx, mby);
            if (filter_.level > 0) filterMacroblock(mbx, mby);
        }
        checkOverrun(header_);
        checkOverrun(tokens);
        if (!rgba) std::tie(rgba, rgbaStride) = target();
        emitRows(mby, rgba, rgbaStride);
    }
}

void FrameDecoder::checkOverrun(const BoolDecoder& br) const {
    if (br.zeroBytes() > kReadSlack) throw ImageException(kTruncatedDataMessage);
}

// RFC 6386 section 9 and 19.2.
void FrameDecoder::parseHeaders() {
    const uint8_t* d = data_.data();
    const uint32_t firstPartSize = (d[0] | (d[1] << 8) | (d[2] << 16)) >> 5;
    if (kFrameHeaderSize + firstPartSize > data_.size()) throw ImageException(kTruncatedHeaderMessage);
    header_.init(d + kFrameHeaderSize, firstPartSize);
    BoolDecoder& br = header_;

    br.readLiteral(1);  // colour space: only YUV is defined
    br.readLiteral(1);  // clamping type: reconstruction always clamps

    segment_.enabled = br.readBool(128);
    if (segment_.enabled) {
        segment_.updateMap = br.readBool(128);
        const bool updateData = br.readBool(128);
        if (updateData) {
            segment_.absolute = br.readBool(128);
            for (int& q : segment_.quant) q = br.readOptionalSigned(7);
            for (int& f : segment_.filterLevel) f = br.readOptionalSigned(6);
        }
        if (segment_.updateMap) {
            for (uint8_t& p : segment_.treeProbs) p = br.readBool(128) ? static_cast<uint8_t>(br.readLiteral(8)) : 255;
        }
    }

    filter_.simple = br.readBool(128);
    filter_.level = static_cast<int>(br.readLiteral(6));
    filter_.sharpness = static_cast<int>(br.readLiteral(3));
    filter_.deltaEnabled = br.readBool(128);
    if (filter_.deltaEnabled && br.readBool(128)) {
        for (int& v : filter_.refDelta) v = br.readOptionalSigned(6);
        for (int& v : filter_.modeDelta) v = br.readOptionalSigned(6);
    }

    setupPartitions(kFrameHeaderSize + firstPartSize, static_cast<int>(br.readLiteral(2)));

    const int yac = static_cast<int>(br.readLiteral(7));
    const int ydc = br.readOptionalSigned(4);
    const int y2dc = br.readOptionalSigned(4);
    const int y2ac = br.readOptionalSigned(4);
    const int uvdc = br.readOptionalSigned(4);
    const int uvac = br.readOptionalSigned(4);
    computeDequant(yac, ydc, y2dc, y2ac, uvdc, uvac);

    br.readLiteral(1);  // refresh_entropy_probs: meaningless for a single key frame

    std::memcpy(coeffProbs_, kDefaultCoeffProbs, sizeof coeffProbs_);
    for (int t = 0; t < kNumBlockTypes; ++t)
        for (int b = 0; b < kNumBands; ++b)
            for (int c = 0; c < kNumContexts; ++c)
                for (int p = 0; p < kNumProbs; ++p)
                    if (br.readBool(kCoeffUpdateProbs[t][b][c][p]))
                        coeffProbs_[t][b][c][p] = static_cast<uint8_t>(br.readLiteral(8));

    skipEnabled_ = br.readBool(128);
    skipProb_ = skipEnabled_ ? static_cast<int>(br.readLiteral(8)) : 0;
    computeFilterParams();
    checkOverrun(br);
}

// RFC 6386 section 9.5: 24-bit sizes of all token partitions but the last, which takes the rest.
void FrameDecoder::setupPartitions(size_t firstPartEnd, int log2Count) {
    numPartitions_ = 1 << log2Count;
    const size_t sizesBytes = 3 * static_cast<size_t>(numPartitions_ - 1);
    if (firstPartEnd + sizesBytes > data_.size()) throw ImageException(kBadPartitionsMessage);
    const uint8_t* sizes = data_.data() + firstPartEnd;
    size_t offset = firstPartEnd + sizesBytes;
    for (int i = 0; i < numPartitions_; ++i) {
        size_t size = data_.size() - offset;
        if (i < numPartitions_ - 1) {
            const size_t declared = sizes[3 * i] | (sizes[3 * i + 1] << 8) | (sizes[3 * i + 2] << 16);
            if (declared > size) throw ImageException(kBadPartitionsMessage);
            size = declared;
        }
        partitions_[static_cast<size_t>(i)].init(data_.data() + offset, size);
        offset += size;
    }
}

// RFC 6386 sections 9.6 and 14.1; per segment when segmentation is on.
void FrameDecoder::computeDequant(int yac, int ydc, int y2dc, int y2ac, int uvdc, int uvac) {
    for (int s = 0; s < 4; ++s) {
        int q = yac;
        if (segment_.enabled) q = segment_.absolute ? segment_.quant[s] : q + segment_.quant[s];
        Dequant& d = dequant_[s];
        d.y1[0] = kDcQuant[clampQ(q + ydc)];
        d.y1[1] = kAcQuant[clampQ(q)];
        d.y2[0] = kDcQuant[clampQ(q + y2dc)] * 2;
        d.y2[1] = std::max(kAcQuant[clampQ(q + y2ac)] * 155 / 100, 8);
        d.uv[0] = std::min<int>(kDcQuant[clampQ(q + uvdc)], 132);
        d.uv[1] = kAcQuant[clampQ(q + uvac)];
    }
}

// RFC 6386 section 15.4, with the segment and mode adjustments of sections 9.3 and 9.4. Every
// macroblock of a key frame is intra-coded: reference delta 0, mode delta 0 for B_PRED.
void FrameDecoder::computeFilterParams() {
    for (int s = 0; s < 4; ++s) {
        for (int bpred = 0; bpred < 2; ++bpred) {
            int level = filter_.level;
            if (segment_.enabled) level = segment_.absolute ? segment_.filterLevel[s] : level + segment_.filterLevel[s];
            level = std::clamp(level, 0, 63);
            if (filter_.deltaEnabled) {
                level += filter_.refDelta[0];
                if (bpred) level += filter_.modeDelta[0];
                level = std::clamp(level, 0, 63);
            }
            int interior = level;
            if (filter_.sharpness > 0) {
                interior >>= filter_.sharpness > 4 ? 2 : 1;
                interior = std::min(interior, 9 - filter_.sharpness);
            }
            interior = std::max(interior, 1);
            FilterParams& f = filterParams_[s][bpred];
            f.level = level;
            f.interior = interior;
            f.hevThreshold = (level >= 15) + (level >= 40);
            f.mbLimit = (level + 2) * 2 + interior;
            f.subLimit = level * 2 + interior;
        }
    }
}

// Macroblock header from the first partition (RFC 6386 section 19.3), then its tokens.
void FrameDecoder::decodeMacroblock(int mbx, int mby, BoolDecoder& tokens) {
    (void)mby;
    BoolDecoder& br = header_;
    if (segment_.updateMap) {
        const uint8_t* p = segment_.treeProbs;
        segmentId_ = br.readBool(p[0]) ? 2 + br.readBool(p[2]) : br.readBool(p[1]);
    } else {
        segmentId_ = 0;
    }
    skip_ = skipEnabled_ ? br.readBool(skipProb_) : false;

    uint8_t* aboveModes = &aboveBModes_[static_cast<size_t>(mbx) * 4];
    if (!br.readBool(kKeyFrameYModeProbs[0])) {
        yMode_ = B_PRED;
        for (int i = 0; i < 16; ++i) {
            const int above = i < 4 ? aboveModes[i] : bModes_[i - 4];
            const int left = (i & 3) == 0 ? leftBModes_[i >> 2] : bModes_[i - 1];
            const uint8_t* p = kKeyFrameBModeProbs[above][left];
            int m;
            if (!br.readBool(p[0])) {
                m = B_DC_PRED;
            } else if (!br.readBool(p[1])) {
                m = B_TM_PRED;
            } else if (!br.readBool(p[2])) {
                m = B_VE_PRED;
            } else if (!br.readBool(p[3])) {
                m = !br.readBool(p[4]) ? B_HE_PRED : (br.readBool(p[5]) ? B_VR_PRED : B_RD_PRED);
            } else if (!br.readBool(p[6])) {
                m = B_LD_PRED;
            } else if (!br.readBool(p[7])) {
                m = B_VL_PRED;
            } else {
                m = br.readBool(p[8]) ? B_HU_PRED : B_HD_PRED;
            }
            bModes_[i] = static_cast<uint8_t>(m);
        }
        for (int i = 0; i < 4; ++i) {
            aboveModes[i] = bModes_[12 + i];
            leftBModes_[i] = bModes_[4 * i + 3];
        }
    } else {
        if (!br.readBool(kKeyFrameYModeProbs[1])) {
            yMode_ = br.readBool(kKeyFrameYModeProbs[2]) ? V_PRED : DC_PRED;
        } else {
            yMode_ = br.readBool(kKeyFrameYModeProbs[3]) ? TM_PRED : H_PRED;
        }
        // Section 11.3: the implied subblock mode for the contexts of later B_PRED macroblocks.
        static constexpr uint8_t kImplied[4] = {B_DC_PRED, B_VE_PRED, B_HE_PRED, B_TM_PRED};
        std::memset(aboveModes, kImplied[yMode_], 4);
        std::memset(leftBModes_, kImplied[yMode_], 4);
    }
    if (!br.readBool(kKeyFrameUVModeProbs[0])) {
        uvMode_ = DC_PRED;
    } else if (!br.readBool(kKeyFrameUVModeProbs[1])) {
        uvMode_ = V_PRED;
    } else {
        uvMode_ = br.readBool(kKeyFrameUVModeProbs[2]) ? TM_PRED : H_PRED;
    }

    const bool hasY2 = yMode_ != B_PRED;
    if (skip_) {
        uint8_t* above = &aboveNz_[static_cast<size_t>(mbx) * 9];
        std::memset(above, 0, 8);
        std::memset(leftNz_, 0, 8);
        if (hasY2) above[8] = leftNz_[8] = 0;
        hasCoeffs_ = false;
        std::memset(blockEnd_, 0, sizeof blockEnd_);
    } else {
        hasCoeffs_ = readTokens(tokens, dequant_[segmentId_], hasY2, mbx);
    }
}

// RFC 6386 section 13: the residual blocks of one macroblock, dequantised on the fly.
bool FrameDecoder::readTokens(BoolDecoder& br, const Dequant& dq, bool hasY2, int mbx) {
    uint8_t* above = &aboveNz_[static_cast<size_t>(mbx) * 9];
    uint8_t* left = leftNz_;
    bool any = false;
    int firstY = 0;
    int yType = 3;
    if (hasY2) {
        int16_t y2[16] = {};
        const int end = readBlock(br, 1, above[8] + left[8], 0, dq.y2[0], dq.y2[1], y2);
        above[8] = left[8] = end > 0;
        any |= end > 0;
        int16_t dc[16];
        inverseWht(y2, dc);
        for (int i = 0; i < 16; ++i) coeffs_[16 * i] = dc[i];
        firstY = 1;
        yType = 0;
    }
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const int b = 4 * y + x;
            const int end = readBlock(br, yType, above[x] + left[y], firstY, dq.y1[0], dq.y1[1], coeffs_ + 16 * b);
            const bool nz = end > firstY;
            above[x] = left[y] = nz;
            any |= nz;
            blockEnd_[b] = static_cast<uint8_t>(end);
        }
    }
    for (int plane = 0; plane < 2; ++plane) {
        uint8_t* a = above + 4 + 2 * plane;
        uint8_t* l = left + 4 + 2 * plane;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x) {
                const int b = 16 + 4 * plane + 2 * y + x;
                const int end = readBlock(br, 2, a[x] + l[y], 0, dq.uv[0], dq.uv[1], coeffs_ + 16 * b);
                a[x] = l[y] = end > 0;
                any |= end > 0;
                blockEnd_[b] = static_cast<uint8_t>(end);
            }
        }
    }
    return any;
}

// One block's tokens (RFC 6386 section 13.2). Returns the position after the last token read,
// which is `first` for an immediately empty block.
int FrameDecoder::readBlock(BoolDecoder& br, int type, int ctx, int first, int dcQ, int acQ, int16_t* out) {
    const uint8_t(*probs)[kNumContexts][kNumProbs] = coeffProbs_[type];
    int n = first;
    const uint8_t* p = probs[kBands[n]][ctx];
    while (n < 16) {
        if (!br.readBool(p[0])) return n;  // end of block
        while (!br.readBool(p[1])) {       // DCT_0; no end of block may follow
            if (++n == 16) return 16;
            p = probs[kBands[n]][0];
        }
        int v;
        int nextCtx;
        if (!br.readBool(p[2])) {
            v = 1;
            nextCtx = 1;
        } else {
            if (!br.readBool(p[3])) {
                v = !br.readBool(p[4]) ? 2 : 3 + br.readBool(p[5]);
            } else if (!br.readBool(p[6])) {
                if (!br.readBool(p[7])) {
                    v = 5 + br.readBool(159);
                } else {
                    v = 7 + 2 * br.readBool(165);
                    v += br.readBool(145);
                }
            } else {
                const uint8_t* extra;
                int base;
                if (!br.readBool(p[8])) {
                    if (!br.readBool(p[9])) {
                        extra = kCat3Probs;
                        base = 11;
                    } else {
                        extra = kCat4Probs;
                        base = 19;
                    }
                } else if (!br.readBool(p[10])) {
                    extra = kCat5Probs;
                    base = 35;
                } else {
                    extra = kCat6Probs;
                    base = 67;
                }
                int e = 0;
                for (; *extra; ++extra) e = 2 * e + br.readBool(*extra);
                v = base + e;
            }
            nextCtx = 2;
        }
        if (br.readBool(128)) v = -v;
        out[kZigzag[n]] = static_cast<int16_t>(v * (n > 0 ? acQ : dcQ));
        ++n;
        p = probs[kBands[n]][nextCtx];
    }
    return 16;
}

void FrameDecoder::loadEdges(int mbx, int mby) {
    uint8_t* y = wsY_ + kWsOrigin;
    uint8_t* u = wsU_ + kWsOrigin;
    uint8_t* v = wsV_ + kWsOrigin;
    if (mbx > 0) {
        // The previous macroblock's right column (and its top row's last pixel) become the left
        // edge and the above-left pixel.
        for (int r = -1; r < 16; ++r) y[r * kWs - 1] = y[r * kWs + 15];
        for (int r = -1; r < 8; ++r) {
            u[r * kWs - 1] = u[r * kWs + 7];
            v[r * kWs - 1] = v[r * kWs + 7];
        }
    } else {
        for (int r = 0; r < 16; ++r) y[r * kWs - 1] = 129;
        for (int r = 0; r < 8; ++r) u[r * kWs - 1] = v[r * kWs - 1] = 129;
        const uint8_t corner = mby > 0 ? 129 : 127;
        y[-kWs - 1] = u[-kWs - 1] = v[-kWs - 1] = corner;
    }
    const size_t x = static_cast<size_t>(mbx);
    std::memcpy(y - kWs, &topY_[x * 16], 16);
    std::memcpy(u - kWs, &topU_[x * 8], 8);
    std::memcpy(v - kWs, &topV_[x * 8], 8);
    // Above-right of the macroblock (RFC 6386 section 12.3): from the next column, or the last
    // pixel above repeated at the right edge; 127 on the top row, where topY_ is still all 127.
    if (mbx + 1 < mbw_) {
        std::memcpy(y - kWs + 16, &topY_[x * 16 + 16], 4);
    } else {
        std::memset(y - kWs + 16, topY_[x * 16 + 15], 4);
    }
}

void FrameDecoder::reconstruct(int mbx, int mby) {
    loadEdges(mbx, mby);
    uint8_t* y = wsY_ + kWsOrigin;
    uint8_t* u = wsU_ + kWsOrigin;
    uint8_t* v = wsV_ + kWsOrigin;
    const bool haveTop = mby > 0;
    const bool haveLeft = mbx > 0;

    auto addResidual = [&](int b, uint8_t* dst) {
        const int16_t* c = coeffs_ + 16 * b;
        if (blockEnd_[b] > 1) {
            idctAdd(c, dst, kWs);
        } else if (c[0] != 0) {
            idctDcAdd(c[0], dst, kWs);
        }
    };

    if (yMode_ == B_PRED) {
        // Subblocks on the right edge below the first row use the macroblock's above-right pixels.
        for (int r = 3; r < 12; r += 4) std::memcpy(y + r * kWs + 16, y - kWs + 16, 4);
        for (int b = 0; b < 16; ++b) {
            uint8_t* dst = y + (b >> 2) * 4 * kWs + (b & 3) * 4;
            predictSubblock(bModes_[b], dst, kWs);
            if (!skip_) addResidual(b, dst);
        }
    } else {
        predictLuma16(yMode_, y, kWs, haveTop, haveLeft);
        if (!skip_) {
            for (int b = 0; b < 16; ++b) addResidual(b, y + (b >> 2) * 4 * kWs + (b & 3) * 4);
        }
    }
    predictChroma8(uvMode_, u, kWs, haveTop, haveLeft);
    predictChroma8(uvMode_, v, kWs, haveTop, haveLeft);
    if (!skip_) {
        for (int b = 0; b < 4; ++b) {
            addResidual(16 + b, u + (b >> 1) * 4 * kWs + (b & 1) * 4);
            addResidual(20 + b, v + (b >> 1) * 4 * kWs + (b & 1) * 4);
        }
    }
    if (!skip_) std::memset(coeffs_, 0, sizeof coeffs_);

    // Into the frame window, and the unfiltered bottom rows for the next macroblock row.
    const size_t x = static_cast<size_t>(mbx);
    uint8_t* wy = winY_.data() + 8 * strideY_ + 16 * mbx;
    for (int r = 0; r < 16; ++r) std::memcpy(wy + r * strideY_, y + r * kWs, 16);
    uint8_t* wu = winU_.data() + 4 * strideUV_ + 8 * mbx;
    uint8_t* wv = winV_.data() + 4 * strideUV_ + 8 * mbx;
    for (int r = 0; r < 8; ++r) {
        std::memcpy(wu + r * strideUV_, u + r * kWs, 8);
        std::memcpy(wv + r * strideUV_, v + r * kWs, 8);
    }
    std::memcpy(&topY_[x * 16], y + 15 * kWs, 16);
    std::memcpy(&topU_[x * 8], u + 7 * kWs, 8);
    std::memcpy(&topV_[x * 8], v + 7 * kWs, 8);
}

// RFC 6386 section 15: the macroblock's left edge, inner vertical edges, top edge, inner
// horizontal edges. Inner edges only when the macroblock has coefficients or is B_PRED.
void FrameDecoder::filterMacroblock(int mbx, int mby) {
    const FilterParams& f = filterParams_[segmentId_][yMode_ == B_PRED];
    if (f.level == 0) return;
    const bool inner = hasCoeffs_ || yMode_ == B_PRED;
    uint8_t* y = winY_.data() + 8 * strideY_ + 16 * mbx;
    const ptrdiff_t sy = strideY_;
    if (filter_.simple) {
        if (mbx > 0) simpleVerticalEdge(y, sy, f.mbLimit);
        if (inner) {
            for (int i = 4; i < 16; i += 4) simpleVerticalEdge(y + i, sy, f.subLimit);
        }
        if (mby > 0) simpleHorizontalEdge(y, sy, f.mbLimit);
        if (inner) {
            for (int i = 4; i < 16; i += 4) simpleHorizontalEdge(y + i * sy, sy, f.subLimit);
        }
        return;
    }
    uint8_t* u = winU_.data() + 4 * strideUV_ + 8 * mbx;
    uint8_t* v = winV_.data() + 4 * strideUV_ + 8 * mbx;
    const ptrdiff_t suv = strideUV_;
    const int e = f.mbLimit, se = f.subLimit, in = f.interior, hev = f.hevThreshold;
    if (mbx > 0) {
        mbVerticalEdge(y, sy, e, in, hev);
        mbVerticalEdgeUV(u, v, suv, e, in, hev);
    }
    if (inner) {
        for (int i = 4; i < 16; i += 4) subblockVerticalEdge(y + i, sy, se, in, hev);
        subblockVerticalEdgeUV(u + 4, v + 4, suv, se, in, hev);
    }
    if (mby > 0) {
        mbHorizontalEdge(y, sy, e, in, hev);
        mbHorizontalEdgeUV(u, v, suv, e, in, hev);
    }
    if (inner) {
        for (int i = 4; i < 16; i += 4) subblockHorizontalEdge(y + i * sy, sy, se, in, hev);
        subblockHorizontalEdgeUV(u + 4 * suv, v + 4 * suv, suv, se, in, hev);
    }
}

// Converts every output row whose luma and chroma can no longer change: filtering the next
// macroblock row rewrites up to three lines above it, so luma up to line 16 * mby + 12 and chroma
// up to line 8 * mby + 4 are final, which covers output rows up to 16 * mby + 8.
void FrameDecoder::emitRows(int mby, uint8_t* rgba, size_t rgbaStride) {
    const bool last = mby == mbh_ - 1;
    const int lastRow = last ? height_ - 1 : std::min(height_ - 1, 16 * mby + 8);
    const int chromaRows = (height_ + 1) >> 1;
    const int lumaBase = 16 * mby - 8;  // frame line of window line 0
    const int chromaBase = 8 * mby - 4;
    for (int row = nextOutputRow_; row <= lastRow; ++row) {
        int top, cur;
        bool nearTop;
        if (row == 0) {
            top = cur = 0;
            nearTop = true;
        } else if (row & 1) {
            top = (row - 1) >> 1;
            cur = std::min(top + 1, chromaRows - 1);
            nearTop = true;
        } else {
            cur = row >> 1;
            top = cur - 1;
            nearTop = false;
        }
        const uint8_t* yRow = winY_.data() + (row - lumaBase) * strideY_;
        const ptrdiff_t t = (top - chromaBase) * strideUV_;
        const ptrdiff_t c = (cur - chromaBase) * strideUV_;
        convertRow(yRow, winU_.data() + t, winV_.data() + t, winU_.data() + c, winV_.data() + c, nearTop, width_,
                   rgba + static_cast<size_t>(row) * rgbaStride);
    }
    nextOutputRow_ = lastRow + 1;
}

}  // namespace

bool readVP8Header(std::span<const uint8_t> payload, int& width, int& height) {
    if (payload.size() < kFrameHeaderSize) return false;
    const uint8_t* d = payload.data();
    const uint32_t tag = d[0] | (d[1] << 8) | (d[2] << 16);
    const bool keyFrame = (tag & 1) == 0;
    const int version = (tag >> 1) & 7;
    const bool shown = (tag >> 4) & 1;
    if (!keyFrame || version > 3 || !shown) return false;
    if (d[3] != 0x9d || d[4] != 0x01 || d[5] != 0x2a) return false;
    width = (d[6] | (d[7] << 8)) & 0x3fff;
    height = (d[8] | (d[9] << 8)) & 0x3fff;
    return true;
}

namespace vp8 {

void decodeFrameInto(std::span<const uint8_t> payload, uint8_t* rgba, size_t rgbaStride) {
    int width = 0;
    int height = 0;
    if (!readVP8Header(payload, width, height)) throw ImageException(kBadHeaderMessage);
    FrameDecoder(payload, width, height).decode([&] { return std::pair{rgba, rgbaStride}; });
}

}  // namespace vp8

Image decodeVP8(std::span<const uint8_t> payload, int64_t maxPixels) {
    int width = 0;
    int height = 0;
    if (!readVP8Header(payload, width, height)) throw ImageException(kBadHeaderMessage);
    checkPixels(width, height, maxPixels);
    Image::Options options;
    options.format = Format::uint8;
    options.numChannels = 4;
    std::optional<Image> image;
    FrameDecoder(payload, width, height).decode([&] {
        image.emplace(width, height, options);
        return std::pair{image->bytes(), image->rowStride()};
    });
    return std::move(*image);
}

}  // namespace img
