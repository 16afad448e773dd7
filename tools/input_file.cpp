/*
 * Supplies InputFile with a file's bytes. On Unix-like systems open first tries a read-only
 * private mapping of a regular, non-empty file. Otherwise it falls back to read, which copies a
 * regular file into a buffer sized from its length, or reads any other stream to its end. data_
 * and size_ point at whichever of the mapping, buffer_ or stream_ holds the bytes, and the
 * destructor unmaps only when a mapping was made.
 */
#include "input_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "frame/platform/native/text.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define IMGTOOL_MAP_FILES 1
#endif

InputFile::~InputFile() {
#ifdef IMGTOOL_MAP_FILES
    if (mapping_) munmap(mapping_, mappingSize_);
#endif
}

bool InputFile::open(const std::string& path) {
#ifdef IMGTOOL_MAP_FILES
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Empty files and files that are not regular (a pipe, a device) are not mapped; read takes
    // them.
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (p != MAP_FAILED) {
            mapping_ = p;
            mappingSize_ = static_cast<size_t>(st.st_size);
            data_ = static_cast<const uint8_t*>(p);
            size_ = mappingSize_;
            return true;
        }
    } else {
        ::close(fd);
    }
#endif
    // Reached when mapping is unavailable or failed; the path is opened again by name, through the
    // UTF-8 path conversion.
    return read(path);
}

// A regular file is read into a buffer sized once from its length, so a large input is held
// once, not in a doubling buffer; anything else that can be read (a pipe, say) is read to its end.
bool InputFile::read(const std::string& utf8Path) {
    const std::filesystem::path path = orvane::native::pathFromUtf8(utf8Path);
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || std::filesystem::is_directory(status)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    try {
        if (std::filesystem::is_regular_file(status)) {
            const auto size = static_cast<size_t>(std::filesystem::file_size(path, error));
            if (error) return false;
            buffer_ = std::make_unique_for_overwrite<uint8_t[]>(size);
            in.read(reinterpret_cast<char*>(buffer_.get()), static_cast<std::streamsize>(size));
            // A short read, as when the file is shorter than its reported size, fails the open
            // instead of giving truncated bytes.
            if (static_cast<size_t>(in.gcount()) != size) return false;
            data_ = buffer_.get();
            size_ = size;
            return true;
        }
        stream_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        data_ = stream_.data();
        size_ = stream_.size();
        // Only badbit counts as failure here; reaching the end of the stream is the normal way
        // out.
        return !in.bad();
    } catch (const std::ios_base::failure&) {
        return false;
    }
}
