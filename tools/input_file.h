// The bytes of an input file for imgtool. A regular file is mapped into memory where the system
// offers it: no copy is made and only the pages a decoder touches are read. Otherwise the file is
// read into a buffer sized once (a pipe is read to its end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // False when the path cannot be read (missing, a folder, an I/O error).
    bool open(const std::string& path);
    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    bool read(const std::string& path);

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    void* mapping_ = nullptr;
    size_t mappingSize_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    std::vector<uint8_t> stream_;
};
