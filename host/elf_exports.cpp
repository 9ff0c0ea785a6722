/*
 * Reads 32-bit ELF files from bytes in memory, either to list the symbols a shared library exports
 * or to find the function that covers an offset. Both paths read through Image, which checks each
 * access against the buffer, so offsets and counts taken from the file can be followed as they
 * stand. Listing checks the header, walks the section table for dynamic symbols, then checks the
 * segments, and stops at the first failure with its cause. The lookup loads the file itself and
 * passes over sections it cannot use, answering only true or false.
 */
#include "host/elf_exports.h"

#include <elf.h>

#include <cstddef>
#include <cstring>
#include <fstream>

#include "host/text_format.h"

namespace host {

namespace {

// Bounds-checked access to the file's bytes.
class Image {
  public:
    Image(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    size_t size() const { return size_; }
    template <typename T>
    bool read(uint64_t offset, T* out) const {
        // The first test keeps the subtraction from wrapping, and no sum is formed that could
        // overflow. With 100 bytes, a 4-byte read at 98 fails because only 2 remain.
        if (offset > size_ || size_ - offset < sizeof(T)) {
            return false;
        }
        // Copied rather than cast, since an offset from the file need not be aligned for T.
        std::memcpy(out, data_ + offset, sizeof(T));
        return true;
    }
    // The NUL-terminated name at `offset` within a string table of `tableSize` bytes.
    bool name(uint64_t table, uint64_t tableSize, uint32_t offset, std::string* out) const {
        // The table must lie whole within the file and the offset within the table, so the search
        // below has at least one byte to look at.
        if (table > size_ || tableSize > size_ - table || offset >= tableSize) {
            return false;
        }
        const char* start = reinterpret_cast<const char*>(data_) + table + offset;
        // The search ends with the table, so a name whose NUL comes only after the table is
        // refused. `out` is written only on success.
        const void* end = std::memchr(start, '\0', tableSize - offset);
        if (end == nullptr) {
            return false;
        }
        out->assign(start, static_cast<const char*>(end));
        return true;
    }

  private:
    // Borrowed, not copied: the bytes must outlive the Image.
    const unsigned char* data_;
    size_t size_;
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

// The result is always false, so a caller can set the error and return in one statement.
bool fail(std::string* error, std::string message) {
    *error = std::move(message);
    return false;
}

// Every segment the loader maps must lie within the file: it maps the file's pages, and touching
// one past the end is a bus error in the loader, before any code of the library runs.
bool segmentsWithin(const Image& image, const Elf32_Ehdr& header, std::string* error) {
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(Elf32_Phdr)) {
        return fail(error, "corrupt ELF file (no program headers for the loader)");
    }
    for (uint32_t i = 0; i < header.e_phnum; ++i) {
        Elf32_Phdr segment;
        if (!image.read(uint64_t(header.e_phoff) + uint64_t(i) * sizeof segment, &segment)) {
            return fail(error, "truncated or corrupt ELF file (program headers past the end)");
        }
        // The sum is taken in 64 bits: offset 0xFFFFF000 plus 0x2000 bytes would wrap to 0x1000 in
        // 32 and pass. A segment that ends exactly at the file's size is accepted.
        if ((segment.p_type == PT_LOAD || segment.p_type == PT_DYNAMIC) &&
            uint64_t(segment.p_offset) + segment.p_filesz > image.size()) {
            return fail(error,
                        format("truncated ELF file (a loadable segment ends at byte %llu of %zu)",
                               static_cast<unsigned long long>(uint64_t(segment.p_offset) +
                                                               segment.p_filesz),
                               image.size()));
        }
    }
    return true;
}

// The file's header, when it is that of a 32-bit i386 shared library with a section table.
bool readHeader(const Image& image, Elf32_Ehdr* header, std::string* error) {
    unsigned char ident[EI_NIDENT];
    // A file shorter than the identification bytes gets the same answer as one with the wrong
    // magic.
    if (!image.read(0, &ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        return fail(error, "not a module library (not an ELF file)");
    }
    if (ident[EI_CLASS] == ELFCLASS64) {
        return fail(error, "a 64-bit ELF file; a module library is 32-bit i386");
    }
    if (ident[EI_CLASS] != ELFCLASS32 || ident[EI_DATA] != ELFDATA2LSB) {
        return fail(error, "not a 32-bit little-endian ELF file; a module library is 32-bit i386");
    }
    // The machine is told as soon as its field is there: a file of another machine is that
    // fault, however short.
    Elf32_Half machine = 0;
    // The field ends at byte 20, so a 20-byte ARM file is still named as ARM. When the field
    // cannot be read, the header read below reports the truncation.
    if (image.read(offsetof(Elf32_Ehdr, e_machine), &machine) && machine != EM_386) {
        return fail(error, format("built for %s (ELF machine %u); a module library is 32-bit i386",
                                  machineName(machine), machine));
    }
    if (!image.read(0, header)) {
        return fail(error, "truncated ELF file (no complete header)");
    }
    if (header->e_type != ET_DYN) {
        return fail(error, format("not a shared library (ELF type %u)", header->e_type));
    }
    // The section walks step by sizeof(Elf32_Shdr), which is right only if the file's entries have
    // that size.
    if (header->e_shentsize != sizeof(Elf32_Shdr) || header->e_shnum == 0) {
        return fail(error, "no section table, so no dynamic symbol table to read");
    }
    return true;
}

// Whether a dynamic symbol is one the library exports.
bool isExport(const Elf32_Sym& symbol) {
    const unsigned binding = ELF32_ST_BIND(symbol.st_info);
    // An undefined symbol is one the library imports; a local one is not visible to other files.
    if (symbol.st_shndx == SHN_UNDEF || binding == STB_LOCAL) {
        return false;
    }
    // A version node's name: absolute, no size, no value.
    return !(symbol.st_shndx == SHN_ABS && ELF32_ST_TYPE(symbol.st_info) == STT_OBJECT &&
             symbol.st_value == 0 && symbol.st_size == 0);
}

// The exports of one dynamic symbol table, `section`.
bool readDynamicSymbols(const Image& image, const Elf32_Ehdr& header, const Elf32_Shdr& section,
                        std::vector<ExportedSymbol>* symbols, std::string* error) {
    Elf32_Shdr strings;
    // sh_link is the index of the section that holds the names, so it is checked against the
    // section count before it is used to compute an offset.
    if (section.sh_link >= header.e_shnum ||
        !image.read(uint64_t(header.e_shoff) + uint64_t(section.sh_link) * sizeof strings,
                    &strings) ||
        section.sh_entsize != sizeof(Elf32_Sym)) {
        return fail(error, "corrupt ELF file (dynamic symbol table without its names)");
    }
    // The division drops a partial last entry: 40 bytes hold 2 entries of 16, and the loop visits
    // entry 1. A size too large for the file ends in the read failure below.
    const uint32_t count = section.sh_size / sizeof(Elf32_Sym);
    // Entry 0 is the null symbol.
    for (uint32_t s = 1; s < count; ++s) {
        Elf32_Sym symbol;
        if (!image.read(uint64_t(section.sh_offset) + uint64_t(s) * sizeof symbol, &symbol)) {
            return fail(error, "truncated ELF file (dynamic symbols past the end)");
        }
        // Skipped before its name is read, so a bad name on an import does not fail the file.
        if (!isExport(symbol)) {
            continue;
        }
        ExportedSymbol exported;
        if (!image.name(strings.sh_offset, strings.sh_size, symbol.st_name, &exported.name)) {
            return fail(error, "corrupt ELF file (a symbol name outside its table)");
        }
        const unsigned type = ELF32_ST_TYPE(symbol.st_info);
        // An STT_GNU_IFUNC symbol is called like a function; its address is that of a resolver
        // that picks the implementation.
        exported.function = type == STT_FUNC || type == STT_GNU_IFUNC;
        exported.weak = ELF32_ST_BIND(symbol.st_info) == STB_WEAK;
        symbols->push_back(exported);
    }
    return true;
}

// Appends to `symbols` as it goes, so a failure can leave some behind; readElfExports clears them.
bool readSymbols(const Image& image, std::vector<ExportedSymbol>* symbols, std::string* error) {
    Elf32_Ehdr header;
    if (!readHeader(image, &header, error)) {
        return false;
    }
    bool found = false;
    for (uint32_t i = 0; i < header.e_shnum; ++i) {
        Elf32_Shdr section;
        if (!image.read(uint64_t(header.e_shoff) + uint64_t(i) * sizeof section, &section)) {
            return fail(error, "truncated or corrupt ELF file (section table past the end)");
        }
        if (section.sh_type != SHT_DYNSYM) {
            continue;
        }
        // The walk goes on after a match, so further dynamic symbol tables add to the same list.
        found = true;
        if (!readDynamicSymbols(image, header, section, symbols, error)) {
            return false;
        }
    }
    // Checked before `found`, so a file with both faults is reported as truncated, not as lacking
    // a symbol table.
    if (!segmentsWithin(image, header, error)) {
        return false;
    }
    if (!found) {
        return fail(error, "not a module library (no dynamic symbol table)");
    }
    return true;
}

}  // namespace

bool readElfExports(const unsigned char* data, size_t size, std::vector<ExportedSymbol>* symbols,
                    std::string* error) {
    // Entries from an earlier call are dropped, so a vector can be reused. `error` is written only
    // on failure; a caller that reuses it clears it first.
    symbols->clear();
    if (!readSymbols(Image(data, size), symbols, error)) {
        symbols->clear();
        return false;
    }
    return true;
}

}  // namespace host

namespace host {

// Returns false without a reason, and writes `function` only when a symbol matches.
bool findElfFunction(const std::string& path, uint32_t offset, FunctionSymbol* function) {
    // The files of a crash's frames: the module, the checker, the runtimes; none near this size.
    constexpr std::streamoff kLargest = std::streamoff(256) << 20;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    // The file is opened at its end, so the position is its length; -1 stands for a failed open
    // and is refused with the empty file.
    const std::streamoff length = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    if (length <= 0 || length > kLargest) {
        return false;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(length));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), length)) {
        return false;
    }
    const Image image(bytes.data(), bytes.size());
    Elf32_Ehdr header;
    // Less strict than readHeader: machine and segments are not looked at, and a section count of
    // 0 just leaves the loops below empty.
    if (!image.read(0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_type != ET_DYN ||
        header.e_shentsize != sizeof(Elf32_Shdr)) {
        return false;
    }
    // The full symbol table names the functions a library keeps to itself as well.
    for (const uint32_t wanted : {uint32_t(SHT_SYMTAB), uint32_t(SHT_DYNSYM)}) {
        // The dynamic table is searched whenever the full one gave no match, not just when it is
        // absent.
        for (uint32_t i = 0; i < header.e_shnum; ++i) {
            Elf32_Shdr section;
            Elf32_Shdr strings;
            // An unusable section is passed over, since a later one may still hold the answer.
            if (!image.read(uint64_t(header.e_shoff) + uint64_t(i) * sizeof section, &section) ||
                section.sh_type != wanted || section.sh_link >= header.e_shnum ||
                !image.read(uint64_t(header.e_shoff) + uint64_t(section.sh_link) * sizeof strings,
                            &strings)) {
                continue;
            }
            Elf32_Sym symbol;
            for (uint32_t s = 1;
                 s < section.sh_size / sizeof(Elf32_Sym) &&
                 image.read(uint64_t(section.sh_offset) + uint64_t(s) * sizeof symbol, &symbol);
                 ++s) {
                const unsigned type = ELF32_ST_TYPE(symbol.st_info);
                // A symbol without a size counts as one byte, so it matches only at its exact
                // start.
                const uint32_t size = symbol.st_size > 0 ? symbol.st_size : 1;
                // The first test keeps the subtraction from wrapping. A function at 0x1000 of size
                // 0x20 holds 0x1000 to 0x101F. The name comes last, so it is read only for a
                // match, and the first match with a readable name wins.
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
    return false;
}

}  // namespace host
