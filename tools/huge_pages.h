// Large buffers on huge pages (Linux), for programs that link tools/huge_pages.cpp.
#pragma once

// On by default; a benchmark may turn it off to measure with the system's plain allocation.
void setLargeBuffersOnHugePages(bool on);

// Freed buffers below 4 MB reused from the heap instead of each new one mapped fresh, and one
// heap for all threads (glibc). The lossless WebP encoder takes and frees buffers of similar
// sizes stage after stage; each fresh page is a fault, which costs microseconds on a virtual
// machine. The heap keeps up to a megabyte of freed memory at its top instead of returning it
// at once: on a small image the match search frees that much just before the parse asks for as
// much again. A heap kept whole raised the peak memory; this raises it by a few hundred
// kilobytes at most. For that encoder only: the JPEG coders' buffers would fragment the heap.
void reuseFreedMemory();
