// Large buffers on huge pages (Linux), for programs that link tools/huge_pages.cpp.
#pragma once

// On by default; a benchmark may turn it off to measure with the system's plain allocation.
void setLargeBuffersOnHugePages(bool on);
