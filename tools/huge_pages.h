// Large buffers on huge pages (Linux), for programs that link tools/huge_pages.cpp.
#pragma once

// On by default; a benchmark may turn it off to measure with the system's plain allocation.
void setLargeBuffersOnHugePages(bool on);

// Freed memory kept in the process for the next buffer instead of going back to the system
// (glibc): blocks below 4 MB come from the heap, the heap is trimmed only past 32 MB free, and
// all threads share one arena. The lossless WebP encoder takes and frees buffers of similar
// sizes stage after stage; each fresh page is a fault, which costs microseconds on a virtual
// machine. For that encoder only: the JPEG coders' buffers fragment the heap and would hold more.
void reuseFreedMemory();
