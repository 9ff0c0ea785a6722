/*
 * Reads 32-bit ELF files through their section tables, to list the symbols a library defines or to
 * name the function that holds a code offset. Both readers load the whole file into an Image and
 * take headers, symbols and names through its bounds checks, so a corrupt offset ends in a failed
 * read. The listing stops at the first corrupt entry and says why in one line; the lookup passes
 * over sections it cannot read and just returns false.
 */
#include "tools/modhost/check/elf_exports.h"

#include <elf.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tools/modhost/check/check_context.h"

namespace modhost::check {

namespace {

// A module library is a few hundred kilobytes; anything far larger is not one.
constexpr size_t kMaxFileSize = 256u << 20;

// Bounds-checked access to the file's bytes.
class Image {
  public:
    explicit Image(std::vector<char> bytes) : bytes_(std::move(bytes)) {}
    size_t size() const { return bytes_.size(); }
    // Copies the bytes out, since a file offset need not be aligned for T. Comparing what is left,
    // not offset + sizeof(T), keeps a huge offset from wrapping: in a 100-byte file a 40-byte
    // section header fits at 60, but not at 61.
    template <typename T>
    bool read(uint64_t offset, T* out) const {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) {
            return false;
        }
        std::memcpy(out, bytes_.data() + offset, sizeof(T));
        return true;
    }
    // The NUL-terminated name at `offset` within a string table of `tableSize` bytes.
    bool name(uint64_t table, uint64_t tableSize, uint32_t offset, std::string* out) const {
        // Each test keeps the next subtraction from going below zero, and the last leaves memchr
        // at least one byte to search.
        if (table > bytes_.size() || tableSize > bytes_.size() - table || offset >= tableSize) {
            return false;
        }
        const char* start = bytes_.data() + table + offset;
        // The search ends with the table: a name whose NUL comes only after it is refused.
        const void* end = std::memchr(start, '\0', tableSize - offset);
        if (end == nullptr) {
            return false;
        }
        out->assign(start, static_cast<const char*>(end));
        return true;
    }

  private:
    std::vector<char> bytes_;
};

const char* machineName(uint16_t machine) {
    switch (machine) {
        case EM_X86_64:
            return "x86-64";
        case EM_ARM:
            return "ARM";
        case EM_AARCH64:
            return "AArch64";
        case EM_RISCV:
            return "RISC-V";
        default:
            return "another machine";
    }
}

// Returns false in every case, so that a failed check can set its message and leave in one
// statement.
bool fail(std::string* error, std::string message) {
    *error = std::move(message);
    return false;
}

}  // namespace

bool readElfExports(const std::string& path, std::vector<ExportedSymbol>* symbols,
                    std::string* error) {
    // After a failure further down, the vector may still hold the symbols read up to then; only a
    // true result makes the list complete.
    symbols->clear();
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        return fail(error, format("cannot read: %s", std::strerror(errno)));
    }
    // Tested before opening, because opening a FIFO to read would wait for a writer.
    if (!S_ISREG(status.st_mode)) {
        return fail(error, "cannot read: not a regular file");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return fail(error, format("cannot read: %s", std::strerror(errno)));
    }
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    // A failed tellg gives -1, which the cast below would turn into an enormous size.
    if (length < 0) {
        return fail(error, "cannot read: not a regular file");
    }
    if (static_cast<uint64_t>(length) > kMaxFileSize) {
        return fail(error, "not a module library (far too large for one)");
    }
    file.seekg(0);
    std::vector<char> bytes(static_cast<size_t>(length));
    if (!file.read(bytes.data(), length)) {
        return fail(error, "cannot read the whole file");
    }
    const Image image(std::move(bytes));

    unsigned char ident[EI_NIDENT];
    // The identification bytes are read alone, since their class byte decides which header layout
    // follows.
    if (!image.read(0, &ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        return fail(error, "not a module library (not an ELF file)");
    }
    if (ident[EI_CLASS] == ELFCLASS64) {
        return fail(error, "a 64-bit ELF file; a module library is 32-bit i386");
    }
    if (ident[EI_CLASS] != ELFCLASS32 || ident[EI_DATA] != ELFDATA2LSB) {
        return fail(error, "not a 32-bit little-endian ELF file; a module library is 32-bit i386");
    }
    Elf32_Ehdr header;
    if (!image.read(0, &header)) {
        return fail(error, "truncated ELF file (no complete header)");
    }
    if (header.e_machine != EM_386) {
        return fail(error, format("built for %s (ELF machine %u); a module library is 32-bit i386",
                                  machineName(header.e_machine), header.e_machine));
    }
    if (header.e_type != ET_DYN) {
        return fail(error, format("not a shared library (ELF type %u)", header.e_type));
    }
    // The loop steps through the table by sizeof(Elf32_Shdr), so entries of another size would be
    // read from the wrong places.
    if (header.e_shentsize != sizeof(Elf32_Shdr) || header.e_shnum == 0) {
        return fail(error, "no section table, so no dynamic symbol table to read");
    }

    bool found = false;
    for (uint32_t i = 0; i < header.e_shnum; ++i) {
        Elf32_Shdr section;
        // Widened before adding: with e_shoff 0xFFFFFFF0 and i 1 the sum is 0x100000018, past the
        // end, where 32 bits would wrap to 0x18 and read the file's start.
        if (!image.read(uint64_t(header.e_shoff) + uint64_t(i) * sizeof section, &section)) {
            return fail(error, "truncated or corrupt ELF file (section table past the end)");
        }
        if (section.sh_type != SHT_DYNSYM) {
            continue;
        }
        found = true;
        Elf32_Shdr strings;
        // sh_link is the index of the string table that holds this table's names; it is checked
        // before it is used to find that section.
        if (section.sh_link >= header.e_shnum ||
            !image.read(uint64_t(header.e_shoff) + uint64_t(section.sh_link) * sizeof strings,
                        &strings) ||
            section.sh_entsize != sizeof(Elf32_Sym)) {
            return fail(error, "corrupt ELF file (dynamic symbol table without its names)");
        }
        // Rounds down, so a partial last entry is ignored: 40 bytes of 16-byte symbols give 2, and
        // only entry 1 is read. An empty table gives 0 and the loop never runs.
        const uint32_t count = section.sh_size / sizeof(Elf32_Sym);
        // Entry 0 is the null symbol.
        for (uint32_t s = 1; s < count; ++s) {
            Elf32_Sym symbol;
            if (!image.read(uint64_t(section.sh_offset) + uint64_t(s) * sizeof symbol, &symbol)) {
                return fail(error, "truncated ELF file (dynamic symbols past the end)");
            }
            const unsigned binding = ELF32_ST_BIND(symbol.st_info);
            const unsigned type = ELF32_ST_TYPE(symbol.st_info);
            // Undefined symbols are the library's imports, and local ones cannot be linked against
            // from outside.
            if (symbol.st_shndx == SHN_UNDEF || binding == STB_LOCAL) {
                continue;
            }
            // A version node's name: absolute, no size, no value.
            if (symbol.st_shndx == SHN_ABS && type == STT_OBJECT && symbol.st_value == 0 &&
                symbol.st_size == 0) {
                continue;
            }
            ExportedSymbol exported;
            if (!image.name(strings.sh_offset, strings.sh_size, symbol.st_name, &exported.name)) {
                return fail(error, "corrupt ELF file (a symbol name outside its table)");
            }
            // An indirect function's symbol leads to a resolver that picks the code, but callers
            // call it like any function.
            exported.function = type == STT_FUNC || type == STT_GNU_IFUNC;
            exported.weak = binding == STB_WEAK;
            symbols->push_back(exported);
        }
    }
    // A table with nothing but the null symbol passes, with an empty list; only a missing table
    // fails.
    if (!found) {
        return fail(error, "not a module library (no dynamic symbol table)");
    }
    return true;
}

}  // namespace modhost::check

namespace modhost::check {

bool findElfFunction(const std::string& path, uint32_t offset, FunctionSymbol* function) {
    // Opened at its end, so tellg gives the length at once; a failed open becomes -1 and falls to
    // the same test as an empty file.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff length = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    if (length <= 0 || static_cast<uint64_t>(length) > kMaxFileSize) {
        return false;
    }
    std::vector<char> bytes(static_cast<size_t>(length));
    file.seekg(0);
    if (!file.read(bytes.data(), length)) {
        return false;
    }
    const Image image(std::move(bytes));
    Elf32_Ehdr header;
    if (!image.read(0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_type != ET_DYN ||
        header.e_shentsize != sizeof(Elf32_Shdr)) {
        return false;
    }
    // The full symbol table names the functions a library keeps to itself as well.
    for (const uint32_t wanted : {uint32_t(SHT_SYMTAB), uint32_t(SHT_DYNSYM)}) {
        // The dynamic table's turn comes whenever the full one gave no match, not just when the
        // file lacks it.
        for (uint32_t i = 0; i < header.e_shnum; ++i) {
            Elf32_Shdr section;
            Elf32_Shdr strings;
            if (!image.read(uint64_t(header.e_shoff) + uint64_t(i) * sizeof section, &section) ||
                section.sh_type != wanted || section.sh_link >= header.e_shnum ||
                !image.read(uint64_t(header.e_shoff) + uint64_t(section.sh_link) * sizeof strings,
                            &strings)) {
                continue;
            }
            Elf32_Sym symbol;
            // Reading within the condition ends a truncated table at its first missing symbol, and
            // the search goes on with the next section.
            for (uint32_t s = 1;
                 s < section.sh_size / sizeof(Elf32_Sym) &&
                 image.read(uint64_t(section.sh_offset) + uint64_t(s) * sizeof symbol, &symbol);
                 ++s) {
                const unsigned type = ELF32_ST_TYPE(symbol.st_info);
                // A symbol without a size matches at its own start alone. With start 0x1200 and
                // size 0x40, offsets 0x1200 to 0x123f match and 0x1240 does not.
                const uint32_t size = symbol.st_size > 0 ? symbol.st_size : 1;
                // The start is compared first so that the distance cannot wrap. The name comes
                // last, so function->name is written for a match only, and a match with an
                // unreadable name lets the search continue.
                if ((type == STT_FUNC || type == STT_GNU_IFUNC) && symbol.st_shndx != SHN_UNDEF &&
                    offset >= symbol.st_value && offset - symbol.st_value < size &&
                    image.name(strings.sh_offset, strings.sh_size, symbol.st_name,
                               &function->name)) {
                    function->start = symbol.st_value;
                    return true;
                }
            }
        }
    }
    // Nothing has been written to `function` on this path.
    return false;
}

}  // namespace modhost::check
