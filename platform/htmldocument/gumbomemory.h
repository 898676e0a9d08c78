#pragma once
#include <QByteArray>
#include <csetjmp>
#include <cstddef>
#include <cstdint>

struct GumboInternalOutput;

namespace zv {

// The memory of one parse: every block the parser allocates comes from here,
// and all of it goes at once when this goes.
// - A page of a million elements makes some eight million small blocks. They
//   are cut from large regions by size class, with no header of their own,
//   and a freed one is reused by its class: far less memory and time than
//   one malloc each.
// - Freeing the lot costs no stack: the parser's own tree destruction
//   recurses once per level of nesting.
// - The parse is bounded: past limitBytes, or when the system has no memory
//   left, the parse stops there and parse() gives nullptr (the parser cannot
//   be told that an allocation failed, so it is left by a jump back to
//   parse(); it holds nothing but this memory).
class GumboMemory {
public:
    explicit GumboMemory(std::size_t limitBytes);
    GumboMemory(const GumboMemory&) = delete;
    GumboMemory& operator=(const GumboMemory&) = delete;
    ~GumboMemory();

    // The parse of utf8 (which must outlive the tree); nullptr when it went
    // past the limit or found no memory.
    GumboInternalOutput* parse(const QByteArray& utf8);

    std::size_t bytesTaken() const { return m_taken; }

    // Frees every block of the last parse at once, but keeps the regions
    // mapped for the next: a page read in parts reuses the same pages for
    // each part instead of having the system clear new ones.
    void reuse();

private:
    struct Region;
    struct Chunk;
    struct Large;
    static constexpr int classCount = 38; // 8 .. 256 by 8, then 512 .. 16384

    static void* allocate(void* userdata, std::size_t size);
    static void deallocate(void* userdata, void* pointer);
    void* take(std::size_t size);
    void* newChunk(int sizeClass);
    void* mapped(std::size_t bytes, std::size_t alignment, std::size_t& mappedBytes, void*& mapBase);
    [[noreturn]] void fail();
    void releaseAll();

    std::size_t m_limit;
    std::size_t m_taken = 0;
    Region* m_regions = nullptr;
    Region* m_spareRegions = nullptr; // mapped, kept by reuse()
    char* m_regionNext = nullptr; // the next free chunk of the newest region
    char* m_regionEnd = nullptr;
    Large* m_large = nullptr;
    struct Class {
        char* next = nullptr; // bump within the class's newest chunk
        char* end = nullptr;
        void* freed = nullptr; // blocks given back, each holding the next
    };
    Class m_classes[classCount];
    std::jmp_buf m_escape;
    bool m_parsing = false;
};

} // namespace zv
