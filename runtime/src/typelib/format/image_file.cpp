// Finding an image in a file: a standalone image, or the .typelib section of an ELF64 library,
// read with pread at checked offsets so that the library is never mapped or run.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "autort/typelib_image.hpp"

namespace rt::tlb {
namespace {

// Owns the descriptor. Copying is deleted because two owners would close it twice. A failed open
// leaves -1, so callers test ok() before anything else.
class File {
public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool ok() const { return fd_ >= 0; }
    uint64_t size() const {
        // A directory, a pipe or a failed fstat counts as size 0, which the callers' minimum-size
        // tests then refuse.
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
        return static_cast<uint64_t>(st.st_size);
    }
    // Exactly n bytes at `at`, or false.
    bool read(uint64_t at, void* out, size_t n) const {
        auto* p = static_cast<uint8_t*>(out);
        while (n > 0) {
            // pread may deliver fewer bytes than asked, so the loop continues from where it
            // stopped. End of file before n bytes is a failure, which also covers a file that
            // shrinks after its size was taken.
            ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(at));
            if (got <= 0) return false;
            p += got;
            at += static_cast<uint64_t>(got);
            n -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    int fd_;
};

constexpr uint64_t kMaxImage = 64u << 20;  // far beyond any real type library

// Lets callers report and return in one expression; error may be null when the reason is not
// wanted.
std::optional<std::vector<uint8_t>> fail(ReadError* error, HRESULT hr, std::string what) {
    if (error) *error = ReadError{hr, std::move(what)};
    return std::nullopt;
}

bool isElf(const uint8_t* b, size_t n) { return n >= 4 && std::memcmp(b, ELFMAG, SELFMAG) == 0; }

// Finds the section by name: read the ELF header, locate the section-name table, then compare the
// name of each section. Damaged structures give TYPE_E_INVDATAREAD, while a file that simply lacks
// the section gives TYPE_E_CANTLOADLIBRARY.
std::optional<std::vector<uint8_t>> elfSection(const File& f, uint64_t fileSize, const std::string& name,
                                               ReadError* error) {
    auto bad = [&](const char* what) { return fail(error, TYPE_E_INVDATAREAD, what); };
    Elf64_Ehdr eh;
    if (fileSize < sizeof eh || !f.read(0, &eh, sizeof eh)) return bad("ELF header truncated");
    // The fields are used as read, without byte swapping, so this must come before any of them is
    // trusted. e_ident has the same place in 32-bit and 64-bit files.
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB)
        return fail(error, TYPE_E_UNSUPFORMAT, "not a 64-bit little-endian ELF file");
    if (eh.e_shoff == 0) return fail(error, TYPE_E_CANTLOADLIBRARY, "ELF file without sections");
    if (eh.e_shentsize != sizeof(Elf64_Shdr)) return bad("unexpected ELF section header size");
    auto header = [&](uint64_t index, Elf64_Shdr& sh) {
        // Dividing the space left, rather than multiplying the index, avoids overflow. An index
        // just past the last whole header passes this test but fails in the read.
        if (eh.e_shoff > fileSize || index > (fileSize - eh.e_shoff) / sizeof sh) return false;
        return f.read(eh.e_shoff + index * sizeof sh, &sh, sizeof sh);
    };
    Elf64_Shdr first;
    if (!header(0, first)) return bad("ELF section headers truncated");
    // Large section counts live in the first header (ELF extended numbering).
    uint64_t count = eh.e_shnum != 0 ? eh.e_shnum : first.sh_size;
    uint64_t strIndex = eh.e_shstrndx != SHN_XINDEX ? eh.e_shstrndx : first.sh_link;
    // The subtraction cannot wrap, since header(0) has already shown that e_shoff lies within the
    // file.
    if (count == 0 || count > (fileSize - eh.e_shoff) / sizeof(Elf64_Shdr)) return bad("ELF section count out of range");
    if (strIndex >= count) return bad("ELF section-name table out of range");
    Elf64_Shdr names;
    if (!header(strIndex, names)) return bad("ELF section-name table truncated");
    // The offset is tested before it is subtracted. A SHT_NOBITS section occupies no bytes in the
    // file, so its offset and size say nothing readable.
    if (names.sh_type == SHT_NOBITS || names.sh_offset > fileSize || names.sh_size > fileSize - names.sh_offset)
        return bad("ELF section-name table outside the file");
    std::vector<char> want(name.begin(), name.end());
    // Comparing the terminator too makes the match exact: .typelib does not match a longer name
    // that begins with it.
    want.push_back('\0');
    // Section 0 is reserved and never a real section.
    for (uint64_t i = 1; i < count; ++i) {
        Elf64_Shdr sh;
        if (!header(i, sh)) return bad("ELF section headers truncated");
        // A name that would run past the table cannot match, so the section is passed over and not
        // treated as an error.
        if (sh.sh_name >= names.sh_size || want.size() > names.sh_size - sh.sh_name) continue;
        std::vector<char> got(want.size());
        if (!f.read(names.sh_offset + sh.sh_name, got.data(), got.size())) return bad("ELF section name unreadable");
        if (got != want) continue;
        // The first section with the right name decides; if it is unusable, the search does not go
        // on to another.
        if (sh.sh_type == SHT_NOBITS) return bad("ELF section has no contents in the file");
        if (sh.sh_offset > fileSize || sh.sh_size > fileSize - sh.sh_offset) return bad("ELF section outside the file");
        if (sh.sh_size > kMaxImage) return bad("ELF section too large");
        std::vector<uint8_t> bytes(static_cast<size_t>(sh.sh_size));
        if (!f.read(sh.sh_offset, bytes.data(), bytes.size())) return bad("ELF section unreadable");
        return bytes;
    }
    return fail(error, TYPE_E_CANTLOADLIBRARY, "no " + name + " section in the library");
}

}  // namespace

std::optional<std::vector<uint8_t>> readElfSection(const std::string& path, const std::string& section,
                                                   ReadError* error) {
    File f(path);
    if (!f.ok()) return fail(error, TYPE_E_CANTLOADLIBRARY, "cannot open " + path + ": " + std::strerror(errno));
    uint64_t size = f.size();
    uint8_t magic[4] = {};
    // The size test comes first, so an empty or non-regular file is refused without a read.
    if (size < 4 || !f.read(0, magic, 4) || !isElf(magic, 4))
        return fail(error, TYPE_E_UNSUPFORMAT, path + " is not an ELF file");
    return elfSection(f, size, section, error);
}

// The first four bytes decide how the file is read, not its extension: an ELF file yields its
// .typelib section, and a file with the image magic is returned whole. The image itself is not
// checked further here.
std::optional<std::vector<uint8_t>> readImageFile(const std::string& path, ReadError* error) {
    File f(path);
    if (!f.ok()) return fail(error, TYPE_E_CANTLOADLIBRARY, "cannot open " + path + ": " + std::strerror(errno));
    uint64_t size = f.size();
    uint8_t magic[4] = {};
    if (size < 4 || !f.read(0, magic, 4)) return fail(error, TYPE_E_UNSUPFORMAT, path + " is neither a type library nor a library");
    if (isElf(magic, 4)) return elfSection(f, size, ".typelib", error);
    if (!hasImageMagic(std::span<const uint8_t>(magic, 4)))
        return fail(error, TYPE_E_UNSUPFORMAT, path + " is neither a type library nor a library");
    // Tested before the buffer is allocated, so file size cannot drive a huge allocation.
    if (size > kMaxImage) return fail(error, TYPE_E_INVDATAREAD, path + " is too large for a type library");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!f.read(0, bytes.data(), bytes.size())) return fail(error, TYPE_E_CANTLOADLIBRARY, "cannot read " + path);
    return bytes;
}

}  // namespace rt::tlb
