/*
 * Supplies gumbo's allocator and deallocator for one parse, and frees all of that memory at once.
 * Blocks up to 16 KiB are cut by size class from 64 KiB chunks carved out of 4 MiB regions. Each
 * chunk's header holds its class, so deallocate finds the class by masking the address, and freed
 * blocks go on a per-class free list. Larger blocks each get their own mapping, linked in a doubly
 * linked list. mapped() charges every mapping against the limit; when the limit or the system
 * refuses, fail() longjmps back into parse(), which releases everything and returns nullptr.
 */
#include "platform/htmldocument/gumbomemory.h"
#include <gumbo.h>
#include <QtGlobal>
#include <sys/mman.h>

namespace zv {

namespace {

// Small and middling blocks live in chunks of this size, aligned to it, so a
// block's chunk (and its size class) is found from its address alone.
constexpr std::size_t chunkBytes = 64 * 1024;
constexpr std::size_t chunkHeaderBytes = 64;
constexpr std::size_t regionChunks = 64; // 4 MiB of chunks mapped at a time
constexpr std::size_t largestSmall = 256;
constexpr std::size_t largestClassed = 16 * 1024;

constexpr std::uint32_t chunkMagic = 0x5a56434b;  // a chunk of classed blocks
constexpr std::uint32_t largeMagic = 0x5a564c47;  // one large block

// Up to 256 bytes there is one class per 8 bytes: 24 → class 2, and 0 also takes the 8-byte class
// 0. Above that, classes are powers of two from 512: for 600 the loop stops at 1024, giving class
// 33, and 16384 gives class 37, the last of 38.
int classOf(std::size_t size)
{
    if (size <= largestSmall)
        return size == 0 ? 0 : int((size - 1) / 8);
    int sizeClass = 32;
    for (std::size_t classSize = 512; classSize < size; classSize *= 2)
        ++sizeClass;
    return sizeClass;
}

std::size_t classSize(int sizeClass)
{
    // The inverse of classOf: class 2 → 24 bytes, class 33 → 512 << 1 = 1024 bytes.
    return sizeClass < 32 ? std::size_t(sizeClass + 1) * 8 : std::size_t(512) << (sizeClass - 32);
}

char* alignedUp(char* p, std::size_t alignment)
{
    // The alignment must be a power of two for this mask to round up.
    return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(p) + alignment - 1) & ~(alignment - 1));
}

} // namespace

// At the start of every chunk and of every large block's mapping (the first
// 64 bytes, so that what follows keeps any alignment the parser needs).
struct GumboMemory::Chunk {
    // Tells a chunk from a large block's header in deallocate, where both sit on a 64 KiB
    // boundary.
    std::uint32_t magic;
    std::uint32_t sizeClass;
};

struct GumboMemory::Large {
    std::uint32_t magic;
    std::uint32_t unused;
    // mapBase and mappedBytes are what munmap needs. prev and next let deallocate unlink a block
    // without searching.
    void* mapBase;
    std::size_t mappedBytes;
    Large* prev;
    Large* next;
};

// Stored in the first chunk of its own region, so the regions form a list without any other
// allocation.
struct GumboMemory::Region {
    void* mapBase;
    std::size_t mappedBytes;
    Region* next;
};

GumboMemory::GumboMemory(std::size_t limitBytes) : m_limit(limitBytes)
{
    static_assert(sizeof(Large) <= chunkHeaderBytes);
}

GumboMemory::~GumboMemory()
{
    releaseAll();
}

GumboOutput* GumboMemory::parse(const QByteArray& utf8)
{
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0; // the scan reads no parse errors
    options.allocator = &GumboMemory::allocate;
    options.deallocator = &GumboMemory::deallocate;
    options.userdata = this;
    // The jump back skips only the parser's own C frames, which hold nothing
    // to destroy; what they allocated is all here.
    if (setjmp(m_escape) != 0) {
        // releaseAll also unmaps the spare regions and sets the count back to zero, so a failed
        // parse leaves nothing taken.
        m_parsing = false;
        releaseAll();
        return nullptr;
    }
    m_parsing = true;
    GumboOutput* output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    // Cleared once the parse returns: setjmp's frame is then gone, and fail() must abort rather
    // than jump to it.
    m_parsing = false;
    return output;
}

void GumboMemory::fail()
{
    if (m_parsing)
        std::longjmp(m_escape, 1);
    qFatal("out of memory in the page parser outside a parse");
}

void* GumboMemory::mapped(std::size_t bytes, std::size_t alignment, std::size_t& mappedBytes, void*& mapBase)
{
    // Mapped with room to align the start, and what is left over on either
    // side given back (an address-space limit counts it too).
    if (m_taken + bytes > m_limit)
        fail();
    // Mapping one alignment more than needed guarantees an aligned start inside the mapping. For
    // example, 4 MiB at 64 KiB alignment with base 16 KiB past a boundary gives a head of 48 KiB
    // and a tail of 16 KiB, leaving exactly 4 MiB.
    const std::size_t withRoom = bytes + alignment;
    void* const base = ::mmap(nullptr, withRoom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        fail();
    char* const start = alignedUp(static_cast<char*>(base), alignment);
    if (const std::size_t head = std::size_t(start - static_cast<char*>(base)); head > 0)
        ::munmap(base, head);
    if (const std::size_t tail = std::size_t(static_cast<char*>(base) + withRoom - (start + bytes)); tail > 0)
        ::munmap(start + bytes, tail);
    mapBase = start;
    mappedBytes = bytes;
    // Regions stay counted until releaseAll; large blocks are subtracted again as they are freed.
    m_taken += bytes;
    return start;
}

void* GumboMemory::newChunk(int sizeClass)
{
    // A spare region from reuse() is used before a new one is mapped. Its first chunk still holds
    // its record, so handing out chunks starts one chunk in.
    if (m_regionNext == m_regionEnd && m_spareRegions) {
        Region* region = m_spareRegions;
        m_spareRegions = region->next;
        region->next = m_regions;
        m_regions = region;
        m_regionNext = reinterpret_cast<char*>(region) + chunkBytes;
        m_regionEnd = reinterpret_cast<char*>(region) + region->mappedBytes;
    }
    if (m_regionNext == m_regionEnd) {
        std::size_t mappedBytes = 0;
        void* mapBase = nullptr;
        // Of each region's 64 chunks, the first holds the record and the other 63 serve blocks.
        char* const first = static_cast<char*>(mapped(regionChunks * chunkBytes, chunkBytes, mappedBytes, mapBase));
        // The region's own record takes its first chunk.
        *reinterpret_cast<Region*>(first) = Region{mapBase, mappedBytes, m_regions};
        m_regions = reinterpret_cast<Region*>(first);
        m_regionNext = first + chunkBytes;
        m_regionEnd = first + mappedBytes;
    }
    char* chunk = m_regionNext;
    m_regionNext += chunkBytes;
    *reinterpret_cast<Chunk*>(chunk) = Chunk{chunkMagic, std::uint32_t(sizeClass)};
    return chunk;
}

void* GumboMemory::take(std::size_t size)
{
    // Past the largest class, each block gets its own chunk-aligned mapping with the Large header
    // in its first 64 bytes. The address handed out therefore masks back to that header in
    // deallocate.
    if (size > largestClassed) {
        std::size_t mappedBytes = 0;
        void* mapBase = nullptr;
        auto* large = static_cast<Large*>(mapped(chunkHeaderBytes + size, chunkBytes, mappedBytes, mapBase));
        *large = Large{largeMagic, 0, mapBase, mappedBytes, nullptr, m_large};
        if (m_large)
            m_large->prev = large;
        m_large = large;
        return reinterpret_cast<char*>(large) + chunkHeaderBytes;
    }
    const int sizeClass = classOf(size);
    Class& c = m_classes[sizeClass];
    // Freed blocks are reused first, last freed first. Each one holds the next in its first bytes,
    // which every class, at 8 bytes or more, has room for.
    if (c.freed) {
        void* block = c.freed;
        c.freed = *static_cast<void**>(block);
        return block;
    }
    const std::size_t bytes = classSize(sizeClass);
    // When the rest of the chunk cannot hold one more block, that rest stays unused and a fresh
    // chunk is started just after its 64-byte header.
    if (c.next == nullptr || std::size_t(c.end - c.next) < bytes) {
        char* chunk = static_cast<char*>(newChunk(sizeClass));
        c.next = chunk + chunkHeaderBytes;
        c.end = chunk + chunkBytes;
    }
    void* block = c.next;
    c.next += bytes;
    return block;
}

void* GumboMemory::allocate(void* userdata, std::size_t size)
{
    return static_cast<GumboMemory*>(userdata)->take(size);
}

void GumboMemory::deallocate(void* userdata, void* pointer)
{
    if (!pointer)
        return;
    auto* self = static_cast<GumboMemory*>(userdata);
    // Every block lies in the first 64 KiB of an aligned chunk or large mapping, so clearing the
    // low 16 bits of its address finds the header.
    auto* head = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(pointer) & ~(chunkBytes - 1));
    if (head->magic == chunkMagic) {
        Class& c = self->m_classes[head->sizeClass];
        *static_cast<void**>(pointer) = c.freed;
        c.freed = pointer;
        return;
    }
    auto* large = reinterpret_cast<Large*>(head);
    Q_ASSERT(large->magic == largeMagic);
    if (large->prev)
        large->prev->next = large->next;
    else
        self->m_large = large->next;
    if (large->next)
        large->next->prev = large->prev;
    self->m_taken -= large->mappedBytes;
    ::munmap(large->mapBase, large->mappedBytes);
}

void GumboMemory::reuse()
{
    // Large blocks are unmapped outright. Regions move to the spare list still mapped and still
    // counted in m_taken. Every pointer from the last parse is dead after this.
    while (m_large) {
        Large* next = m_large->next;
        m_taken -= m_large->mappedBytes;
        ::munmap(m_large->mapBase, m_large->mappedBytes);
        m_large = next;
    }
    while (m_regions) {
        Region* next = m_regions->next;
        m_regions->next = m_spareRegions;
        m_spareRegions = m_regions;
        m_regions = next;
    }
    m_regionNext = m_regionEnd = nullptr;
    // Class state is cleared because its bump pointers and free lists point into regions that are
    // now spare.
    for (Class& c : m_classes)
        c = Class{};
}

void GumboMemory::releaseAll()
{
    reuse();
    while (m_spareRegions) {
        Region* next = m_spareRegions->next;
        ::munmap(m_spareRegions->mapBase, m_spareRegions->mappedBytes);
        m_spareRegions = next;
    }
    m_taken = 0;
}

} // namespace zv
