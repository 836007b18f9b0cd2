// One record per sample chunk, kept in memory until close, and the list of
// them that a segment owns.
#ifndef ORVELLA_INDEX_INDEX_ENTRY_H
#define ORVELLA_INDEX_INDEX_ENTRY_H

#include <stddef.h>
#include <stdint.h>

#include <new>

namespace orvella {

// In IndexEntry::reserved: the chunk is not a key frame (a delta frame,
// or an empty chunk standing for a dropped frame). 0 is a key frame.
const uint32_t kEntryDelta = 1;

struct IndexEntry {
  uint32_t offset;  // of the chunk header, relative to the segment start
  uint32_t size;    // data bytes, without the 8-byte header
  uint8_t stream;
  // The chunk's flags (kEntryDelta), in the field that kept entries at 16
  // bytes before there were any.
  uint32_t reserved;
};

// Append-only array of entries in fixed blocks: growth never copies what is
// stored and memory stays 16 bytes per chunk plus a constant.
class IndexEntryList {
 public:
  IndexEntryList() : blocks_(0), blockCount_(0), blockCapacity_(0), size_(0) {}
  ~IndexEntryList() {
    for (size_t i = 0; i < blockCount_; ++i) delete[] blocks_[i];
    delete[] blocks_;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const IndexEntry& operator[](size_t i) const {
    return blocks_[i >> kBlockShift][i & (kBlockSize - 1)];
  }
  const IndexEntry& back() const { return (*this)[size_ - 1]; }

  // False when memory runs out; the list is then unchanged.
  bool push_back(const IndexEntry& entry) {
    if ((size_ & (kBlockSize - 1)) == 0 && size_ >> kBlockShift == blockCount_)
      if (!AddBlock()) return false;
    blocks_[size_ >> kBlockShift][size_ & (kBlockSize - 1)] = entry;
    ++size_;
    return true;
  }
  void pop_back() { --size_; }
  // Gives back every block: a checkpointed segment keeps no entries.
  void clear() {
    for (size_t i = 0; i < blockCount_; ++i) delete[] blocks_[i];
    delete[] blocks_;
    blocks_ = 0;
    blockCount_ = blockCapacity_ = size_ = 0;
  }

  // Calls f(entry) for each entry in order while f returns true; false
  // when f stopped it.
  template <class F>
  bool ForEach(F f) const {
    size_t left = size_;
    for (size_t b = 0; left > 0; ++b) {
      size_t n = left < kBlockSize ? left : kBlockSize;
      const IndexEntry* block = blocks_[b];
      for (size_t i = 0; i < n; ++i)
        if (!f(block[i])) return false;
      left -= n;
    }
    return true;
  }

 private:
  static const size_t kBlockShift = 12;
  static const size_t kBlockSize = size_t(1) << kBlockShift;

  IndexEntryList(const IndexEntryList&);
  IndexEntryList& operator=(const IndexEntryList&);

  bool AddBlock() {
    if (blockCount_ == blockCapacity_) {
      size_t capacity = blockCapacity_ ? blockCapacity_ * 2 : 16;
      IndexEntry** grown = new (std::nothrow) IndexEntry*[capacity];
      if (!grown) return false;
      for (size_t i = 0; i < blockCount_; ++i) grown[i] = blocks_[i];
      delete[] blocks_;
      blocks_ = grown;
      blockCapacity_ = capacity;
    }
    IndexEntry* block = new (std::nothrow) IndexEntry[kBlockSize];
    if (!block) return false;
    blocks_[blockCount_++] = block;
    return true;
  }

  IndexEntry** blocks_;
  size_t blockCount_;
  size_t blockCapacity_;
  size_t size_;
};

// Where the chunk of e ends, its pad byte included, relative to the segment
// start.
inline uint32_t ChunkEnd(const IndexEntry& e) {
  return e.offset + 8u + e.size + (e.size & 1u);
}

// n_s: the entries of one stream.
inline uint32_t CountEntries(const IndexEntryList& entries, uint8_t stream) {
  uint32_t n = 0;
  entries.ForEach([&](const IndexEntry& e) {
    n += e.stream == stream;
    return true;
  });
  return n;
}

}  // namespace orvella

#endif
