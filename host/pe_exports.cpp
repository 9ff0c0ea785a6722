/*
 * Reads a DLL's named exports and imported DLL names straight from its file bytes, without loading
 * it. The headers come first, because they supply the two directory addresses and the section
 * table; from then on the tables are followed by RVA, which PeImage turns into file offsets
 * through those sections. Each step returns false with a message through fail, and the chain stops
 * at the first failure. The sections are stored in the PeImage itself, so no RVA lookup can
 * succeed before readSections has run.
 */
#include "host/pe_exports.h"

#include <cstdint>
#include <cstring>

#include "host/text_format.h"

namespace host {

namespace {

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kCharacteristicDll = 0x2000;
constexpr uint16_t kMagicPe32 = 0x010B;
constexpr uint16_t kMagicPe32Plus = 0x020B;
// Either of these two flags is enough to make a section count as code.
constexpr uint32_t kSectionExecutes = 0x20000000;
constexpr uint32_t kSectionCode = 0x00000020;
// Far more than any module library has: beyond these a table is taken as corrupt.
constexpr uint32_t kMaxSections = 96;
constexpr uint32_t kMaxNames = 65536;
constexpr uint32_t kMaxImports = 4096;

// One entry of the section table, reduced to what address lookup needs. readSections stores it
// only once its raw range is known to end within the file.
struct Section {
    uint32_t address;  // virtual
    uint32_t span;     // the larger of its virtual and raw sizes
    uint32_t rawOffset;
    uint32_t rawSize;
    bool code;
};

// Bounds-checked little-endian reads of the file, and addresses of the loaded image (RVAs) turned
// into file offsets through the section table.
class PeImage {
  public:
    PeImage(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    size_t size() const { return size_; }

    bool u16(uint64_t offset, uint16_t* out) const { return bytes(offset, out, 2); }
    bool u32(uint64_t offset, uint32_t* out) const { return bytes(offset, out, 4); }

    std::vector<Section>& sections() { return sections_; }

    // The file offset of `length` bytes at `rva`, all within one section's raw data.
    bool offsetOf(uint32_t rva, uint32_t length, uint64_t* offset) const {
        const Section* section = sectionOf(rva);
        if (section == nullptr) {
            return false;
        }
        // The span may be larger than the raw data, so an address can belong to a section and
        // still have no bytes in the file. With address 0x1000 and rawSize 0x200, 2 bytes at
        // 0x11FE fit exactly (0x1FE + 2), while 4 bytes there reach 0x202 and are refused.
        const uint64_t into = uint64_t(rva) - section->address;
        if (into + length > section->rawSize) {
            return false;
        }
        *offset = section->rawOffset + into;
        return true;
    }
    bool u32At(uint32_t rva, uint32_t* out) const {
        uint64_t offset = 0;
        return offsetOf(rva, 4, &offset) && u32(offset, out);
    }
    bool u16At(uint32_t rva, uint16_t* out) const {
        uint64_t offset = 0;
        return offsetOf(rva, 2, &offset) && u16(offset, out);
    }
    // The NUL-terminated name at `rva`, within its section's raw data.
    bool nameAt(uint32_t rva, std::string* out) const {
        uint64_t offset = 0;
        const Section* section = sectionOf(rva);
        // Asking for one byte proves that the name starts inside the raw data, so end - offset
        // below is at least 1.
        if (section == nullptr || !offsetOf(rva, 1, &offset)) {
            return false;
        }
        const uint64_t end = uint64_t(section->rawOffset) + section->rawSize;
        const char* start = reinterpret_cast<const char*>(data_) + offset;
        // The search stops at the end of the section's raw data, which readSections has checked
        // against the file size. A name still open at that point is refused.
        const void* nul = std::memchr(start, '\0', static_cast<size_t>(end - offset));
        if (nul == nullptr) {
            return false;
        }
        out->assign(start, static_cast<const char*>(nul));
        return true;
    }
    // Returns the first match in table order, or null. The sum is made in 64 bits so that a
    // section near the top of the address space does not wrap round to 0.
    const Section* sectionOf(uint32_t rva) const {
        for (const Section& section : sections_) {
            if (rva >= section.address &&
                uint64_t(rva) < uint64_t(section.address) + section.span) {
                return &section;
            }
        }
        return nullptr;
    }

  private:
    bool bytes(uint64_t offset, void* out, size_t length) const {
        // The offset is compared first so that the subtraction cannot go below zero. With 10 bytes
        // in the file, 4 bytes at offset 8 fail because only 2 remain.
        if (offset > size_ || size_ - offset < length) {
            return false;
        }
        // Little-endian fields; the tool runs on little-endian x86 only.
        std::memcpy(out, data_ + offset, length);
        return true;
    }

    const unsigned char* data_;
    size_t size_;
    std::vector<Section> sections_;
};

// Always returns false, so a caller can set the message and leave in one statement. `error` must
// not be null.
bool fail(std::string* error, std::string message) {
    *error = std::move(message);
    return false;
}

struct Directory {
    uint32_t address = 0;
    uint32_t size = 0;
};

struct Headers {
    Directory exports;
    Directory imports;
};

// Where the optional header and the section table lie.
struct FileHeader {
    uint64_t optional = 0;
    uint16_t optionalSize = 0;
    uint16_t sectionCount = 0;
};

// The PE signature, the file header and the optional header's magic, for a 32-bit i386 DLL.
bool readFileHeader(const PeImage& image, FileHeader* header, std::string* error) {
    uint16_t mz = 0;
    uint32_t peOffset = 0;
    // The letters "MZ" read as a little-endian word.
    if (!image.u16(0, &mz) || mz != 0x5A4D) {
        return fail(error, "not a module library (not a Windows DLL)");
    }
    uint32_t signature = 0;
    // The word at 0x3C holds the file offset of the PE signature, which is "PE" followed by two
    // zero bytes.
    if (!image.u32(0x3C, &peOffset) || !image.u32(peOffset, &signature)) {
        return fail(error, "truncated PE file (no PE header)");
    }
    if (signature != 0x00004550) {
        return fail(error, "not a module library (an MZ file without a PE header)");
    }
    // The file header follows the 4-byte signature and is 20 bytes long, with the optional header
    // right behind it. For a signature at 0x80 the file header is at 0x84 and the optional header
    // at 0x98.
    const uint64_t file = uint64_t(peOffset) + 4;
    uint16_t machine = 0, characteristics = 0, magic = 0;
    if (!image.u16(file, &machine) || !image.u16(file + 2, &header->sectionCount) ||
        !image.u16(file + 16, &header->optionalSize) || !image.u16(file + 18, &characteristics)) {
        return fail(error, "truncated PE file (no complete file header)");
    }
    header->optional = file + 20;
    if (!image.u16(header->optional, &magic)) {
        return fail(error, "truncated PE file (no optional header)");
    }
    // Tested ahead of the general machine check so that a 64-bit build gets a message of its own.
    if (machine == kMachineAmd64 || magic == kMagicPe32Plus) {
        return fail(error, "a 64-bit DLL; a module library is 32-bit i386");
    }
    if (machine != kMachineI386 || magic != kMagicPe32) {
        return fail(error, format("built for another machine (PE machine 0x%04x); a module "
                                  "library is 32-bit i386",
                                  machine));
    }
    if ((characteristics & kCharacteristicDll) == 0) {
        return fail(error, "not a DLL (an executable)");
    }
    return true;
}

// The export and import directories of the optional header.
bool readDirectories(const PeImage& image, const FileHeader& file, Headers* headers,
                     std::string* error) {
    const uint64_t optional = file.optional;
    uint32_t directoryCount = 0;
    // In a PE32 optional header 96 bytes of fixed fields precede the directories, and the last of
    // them, at 92, is the directory count.
    if (file.optionalSize < 96 || !image.u32(optional + 92, &directoryCount)) {
        return fail(error, "truncated or corrupt PE file (optional header too short)");
    }
    Directory* wanted[] = {&headers->exports, &headers->imports};
    // Exports are directory 0 and imports directory 1, 8 bytes each, so they need an optional
    // header of 104 and 112 bytes. A directory beyond the count keeps its zeros, which readExports
    // rejects and readImports takes as no imports.
    for (uint32_t d = 0; d < 2 && d < directoryCount; ++d) {
        if (96 + (d + 1) * 8 > file.optionalSize ||
            !image.u32(optional + 96 + d * 8, &wanted[d]->address) ||
            !image.u32(optional + 100 + d * 8, &wanted[d]->size)) {
            return fail(error, "truncated or corrupt PE file (data directories past the end)");
        }
    }
    return true;
}

// The section table, after the optional header, each section's raw data within the file.
bool readSections(PeImage& image, const FileHeader& file, std::string* error) {
    if (file.sectionCount == 0 || file.sectionCount > kMaxSections) {
        return fail(error, format("corrupt PE file (%u sections)", file.sectionCount));
    }
    // The table starts where the optional header's stated size ends, so that size must come from
    // the file rather than be assumed. Each entry takes 40 bytes.
    const uint64_t table = file.optional + file.optionalSize;
    for (uint32_t s = 0; s < file.sectionCount; ++s) {
        const uint64_t at = table + uint64_t(s) * 40;
        Section section{};
        uint32_t virtualSize = 0, flags = 0;
        if (!image.u32(at + 8, &virtualSize) || !image.u32(at + 12, &section.address) ||
            !image.u32(at + 16, &section.rawSize) || !image.u32(at + 20, &section.rawOffset) ||
            !image.u32(at + 36, &flags)) {
            return fail(error, "truncated or corrupt PE file (section table past the end)");
        }
        if (uint64_t(section.rawOffset) + section.rawSize > image.size()) {
            return fail(error, format("truncated PE file (section %u ends at byte %llu of %zu)", s,
                                      static_cast<unsigned long long>(uint64_t(section.rawOffset) +
                                                                      section.rawSize),
                                      image.size()));
        }
        // Raw data may be padded past the virtual size, and the virtual size may run on past the
        // raw data. Taking the larger lets sectionOf find addresses in either tail.
        section.span = virtualSize > section.rawSize ? virtualSize : section.rawSize;
        section.code = (flags & (kSectionExecutes | kSectionCode)) != 0;
        image.sections().push_back(section);
    }
    return true;
}

// The file and optional headers, and the section table, each within the file.
bool readHeaders(PeImage& image, Headers* headers, std::string* error) {
    // readFileHeader must run first: the other two take their offsets and counts from `file`.
    FileHeader file;
    return readFileHeader(image, &file, error) && readDirectories(image, file, headers, error) &&
           readSections(image, file, error);
}

// The name and ordinal tables run in parallel, and the ordinal is a zero-based index into the
// function table. For name 2, the name's address is at names + 8 and its ordinal at ordinals + 4;
// if that ordinal is 5, the function's address is at functions + 20. Exports without a name are
// not listed.
bool readExports(const PeImage& image, const Directory& directory,
                 std::vector<ExportedSymbol>* symbols, std::string* error) {
    if (directory.address == 0 || directory.size == 0) {
        return fail(error, "not a module library (no export table)");
    }
    uint32_t functionCount = 0, nameCount = 0, functions = 0, names = 0, ordinals = 0;
    const uint32_t at = directory.address;
    if (!image.u32At(at + 20, &functionCount) || !image.u32At(at + 24, &nameCount) ||
        !image.u32At(at + 28, &functions) || !image.u32At(at + 32, &names) ||
        !image.u32At(at + 36, &ordinals)) {
        return fail(error, "truncated or corrupt PE file (export table outside the sections)");
    }
    // Both counts come from the file, so they are capped before they bound the loop.
    if (nameCount > kMaxNames || functionCount > kMaxNames) {
        return fail(error, "corrupt PE file (more exports than any library has)");
    }
    for (uint32_t n = 0; n < nameCount; ++n) {
        uint32_t nameAddress = 0, function = 0;
        uint16_t ordinal = 0;
        ExportedSymbol symbol{};
        if (!image.u32At(names + 4 * n, &nameAddress) || !image.nameAt(nameAddress, &symbol.name) ||
            !image.u16At(ordinals + 2 * n, &ordinal) || ordinal >= functionCount ||
            !image.u32At(functions + 4 * uint32_t(ordinal), &function)) {
            return fail(error, "corrupt PE file (an exported name outside its table)");
        }
        // An address inside the export directory itself refers to a forwarding string naming
        // another DLL's export, not to code here.
        const bool forwarded = function >= directory.address &&
                               uint64_t(function) < uint64_t(directory.address) + directory.size;
        const Section* section = image.sectionOf(function);
        symbol.function = !forwarded && section != nullptr && section->code;
        symbol.weak = false;
        symbols->push_back(symbol);
    }
    return true;
}

// Walks 20-byte descriptors up to an all-zero one; the directory's size is not consulted. Names
// are read even when `imports` is null, so a corrupt table fails either way.
bool readImports(const PeImage& image, const Directory& directory,
                 std::vector<std::string>* imports, std::string* error) {
    if (directory.address == 0) {
        return true;
    }
    for (uint32_t i = 0;; ++i) {
        // The end marker has to be among the first 4096 descriptors, so at most 4095 DLLs are
        // accepted.
        if (i == kMaxImports) {
            return fail(error, "corrupt PE file (an import table without its end)");
        }
        const uint32_t at = directory.address + 20 * i;
        uint32_t lookup = 0, name = 0, thunks = 0;
        if (!image.u32At(at, &lookup) || !image.u32At(at + 12, &name) ||
            !image.u32At(at + 16, &thunks)) {
            return fail(error, "truncated or corrupt PE file (import table outside the sections)");
        }
        if (lookup == 0 && name == 0 && thunks == 0) {
            return true;
        }
        std::string dll;
        if (!image.nameAt(name, &dll)) {
            return fail(error, "corrupt PE file (an imported DLL's name outside the sections)");
        }
        if (imports != nullptr) {
            imports->push_back(dll);
        }
    }
}

}  // namespace

// `symbols` and `error` must not be null; `imports` may be.
bool readPeExports(const unsigned char* data, size_t size, std::vector<ExportedSymbol>* symbols,
                   std::vector<std::string>* imports, std::string* error) {
    symbols->clear();
    if (imports != nullptr) {
        imports->clear();
    }
    PeImage image(data, size);
    Headers headers;
    if (readHeaders(image, &headers, error) &&
        readExports(image, headers.exports, symbols, error) &&
        readImports(image, headers.imports, imports, error)) {
        return true;
    }
    // A failure can come after some entries were added, so the partial lists are dropped.
    symbols->clear();
    if (imports != nullptr) {
        imports->clear();
    }
    return false;
}

}  // namespace host
