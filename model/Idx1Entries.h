#pragma once
// The entries of an idx1 chunk: held in memory when there are few, read from the file a window at a
// time when there are many, so that an index of hundreds of millions of entries costs no more memory
// than one of a million. Both forms read alike: size, operator[] and random-access iterators that
// give entries by value.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

class TFileStream;

struct TAVIidx1Entry {
    static constexpr int64_t ByteSize = 16;
    uint32_t ChunkId = 0;
    uint32_t Flags = 0;
    uint32_t Offset = 0;
    uint32_t Size = 0;
};

// TAVIidx1Entry::Flags: the entry names a list (a 'rec ' group), not a data chunk; the chunk is a key frame.
inline constexpr uint32_t AVIIF_LIST = 0x00000001;
inline constexpr uint32_t AVIIF_KEYFRAME = 0x00000010;

// Indexes with more entries than this are left on the file (16 MiB of entries stay in memory). The
// environment variable RAVELIN_IDX1_IN_MEMORY sets another limit, for tests that read a small file
// both ways and compare.
inline constexpr uint64_t Idx1InMemoryEntries = uint64_t{1} << 20;
[[nodiscard]] uint64_t Idx1InMemoryLimit() noexcept;

class TIdx1Entries {
public:
    class TIterator;

    TIdx1Entries() = default;
    explicit TIdx1Entries(std::vector<TAVIidx1Entry> entries) : FMemory(std::move(entries)) {}
    // count entries from 'at' on file, read when asked for; the caller has checked they lie in the file.
    TIdx1Entries(std::shared_ptr<const TFileStream> file, int64_t at, uint64_t count);

    [[nodiscard]] size_t size() const { return FFile ? FFile->Count : FMemory.size(); }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] TAVIidx1Entry operator[](size_t i) const { return FFile ? FromFile(i) : FMemory[i]; }
    // operator[] that throws std::out_of_range past the end.
    [[nodiscard]] TAVIidx1Entry at(size_t i) const;
    [[nodiscard]] TAVIidx1Entry front() const { return (*this)[0]; }
    [[nodiscard]] TAVIidx1Entry back() const { return (*this)[size() - 1]; }
    [[nodiscard]] TIterator begin() const;
    [[nodiscard]] TIterator end() const;
    // True when the entries are read from the file rather than held.
    [[nodiscard]] bool OnFile() const { return FFile != nullptr; }

    void push_back(const TAVIidx1Entry& e) { FMemory.push_back(e); }
    void reserve(size_t n) { FMemory.reserve(n); }

private:
    struct TOnFile {
        std::shared_ptr<const TFileStream> File;
        int64_t At = 0;
        size_t Count = 0;
        uint64_t Serial = 0; // tells the per-thread windows of different indexes apart
    };
    [[nodiscard]] TAVIidx1Entry FromFile(size_t i) const;

    std::vector<TAVIidx1Entry> FMemory;
    std::shared_ptr<const TOnFile> FFile;
};

class TIdx1Entries::TIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = TAVIidx1Entry;
    using difference_type = std::ptrdiff_t;
    using reference = TAVIidx1Entry;
    using pointer = void;

    TIterator() = default;
    TIterator(const TIdx1Entries* owner, size_t i) : FOwner(owner), FIndex(i) {}

    TAVIidx1Entry operator*() const { return (*FOwner)[FIndex]; }
    TAVIidx1Entry operator[](difference_type n) const { return (*FOwner)[FIndex + n]; }
    TIterator& operator++() { return ++FIndex, *this; }
    TIterator operator++(int) { return {FOwner, FIndex++}; }
    TIterator& operator--() { return --FIndex, *this; }
    TIterator operator--(int) { return {FOwner, FIndex--}; }
    TIterator& operator+=(difference_type n) { return FIndex += n, *this; }
    TIterator& operator-=(difference_type n) { return FIndex -= n, *this; }
    friend TIterator operator+(TIterator it, difference_type n) { return it += n; }
    friend TIterator operator+(difference_type n, TIterator it) { return it += n; }
    friend TIterator operator-(TIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const TIterator& a, const TIterator& b) {
        return static_cast<difference_type>(a.FIndex) - static_cast<difference_type>(b.FIndex);
    }
    friend bool operator==(const TIterator& a, const TIterator& b) { return a.FIndex == b.FIndex; }
    friend auto operator<=>(const TIterator& a, const TIterator& b) { return a.FIndex <=> b.FIndex; }

private:
    const TIdx1Entries* FOwner = nullptr;
    size_t FIndex = 0;
};

inline TIdx1Entries::TIterator TIdx1Entries::begin() const { return {this, 0}; }
inline TIdx1Entries::TIterator TIdx1Entries::end() const { return {this, size()}; }
