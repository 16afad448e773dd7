// Pixel-level stages of VP8 key-frame reconstruction: inverse transforms (RFC 6386 section 14),
// intra predictors (section 12), loop filters (section 15) and the conversion of decoded YUV 4:2:0
// rows to RGBA.
#pragma once

#include <cstddef>
#include <cstdint>

namespace img::vp8 {

// ---- inverse transforms (vp8_idct.cpp) ----

// Inverse Walsh-Hadamard transform of the Y2 block; out[i] is the DC of luma subblock i.
void inverseWht(const int16_t in[16], int16_t out[16]);
// Inverse DCT of one 4x4 block, added to the prediction in dst with clamping.
void idctAdd(const int16_t in[16], uint8_t* dst, ptrdiff_t stride);
// The same for a block whose only non-zero coefficient is the DC.
void idctDcAdd(int16_t dc, uint8_t* dst, ptrdiff_t stride);

// ---- intra prediction (vp8_predict.cpp) ----
// dst points at the top-left pixel of the block; the row above (dst - stride, including the
// above-left pixel and, for 4x4 blocks, four pixels above-right) and the column on the left are
// already filled, with 127 above and 129 left of the frame.

void predictLuma16(int mode, uint8_t* dst, ptrdiff_t stride, bool haveTop, bool haveLeft);
void predictChroma8(int mode, uint8_t* dst, ptrdiff_t stride, bool haveTop, bool haveLeft);
void predictSubblock(int bmode, uint8_t* dst, ptrdiff_t stride);

// ---- loop filters (vp8_filter.cpp) ----
// "Vertical edge" filters work across the vertical edge left of p, on 16 rows; "horizontal edge"
// filters across the edge above p, on 16 columns. The UV forms filter the 8-pixel edges of both
// chroma planes at once. edgeLimit is the full E of RFC 6386 section 15.4 (2 * level, plus 4 on
// macroblock edges, plus the interior limit).

void simpleVerticalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit);
void simpleHorizontalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit);
void mbVerticalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold);
void mbHorizontalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold);
void subblockVerticalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold);
void subblockHorizontalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold);
void mbVerticalEdgeUV(uint8_t* u, uint8_t* v, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold);
void mbHorizontalEdgeUV(uint8_t* u, uint8_t* v, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold);
void subblockVerticalEdgeUV(uint8_t* u, uint8_t* v, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold);
void subblockHorizontalEdgeUV(uint8_t* u, uint8_t* v, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold);

// One segment at a time, straight from the RFC: `count` segments across the edge at p, pixels
// `step` apart within a segment, segments `advance` apart. The reference for the vector code.
void simpleEdgeScalar(uint8_t* p, ptrdiff_t step, ptrdiff_t advance, int count, int edgeLimit);
void mbEdgeScalar(uint8_t* p, ptrdiff_t step, ptrdiff_t advance, int count, int edgeLimit, int interior,
                  int hevThreshold);
void subblockEdgeScalar(uint8_t* p, ptrdiff_t step, ptrdiff_t advance, int count, int edgeLimit, int interior,
                        int hevThreshold);

// ---- colour (vp8_yuv.cpp) ----

// One output row of RGBA (alpha 255) from its luma row and two chroma rows, with the 9-3-3-1
// chroma upsampling. `nearTop` says whether the output row lies closer to the top chroma row (odd
// output rows) or to the current one (even rows); for the first and the last output rows the
// caller passes the same chroma row twice.
void convertRow(const uint8_t* y, const uint8_t* uTop, const uint8_t* vTop, const uint8_t* uCur, const uint8_t* vCur,
                bool nearTop, int width, uint8_t* rgba);

}  // namespace img::vp8
