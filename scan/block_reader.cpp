#include "block_reader.h"

namespace scan {

namespace {

// Bytes of the one block of a reader without read-ahead for a source of
// `size` bytes: enough whole chunks for what it holds and one byte more, to
// see its end in the same block, at most kBlockSize. A small file is then read
// as it was with ChunkSize reads, and a walk through many keeps clear of
// allocations large enough to be mapped afresh for each file.
std::size_t inlineCapacity(const std::optional<std::uint64_t>& size) {
  if (!size || *size >= kBlockSize) return kBlockSize;
  return static_cast<std::size_t>(*size / ChunkSize + 1) * ChunkSize;
}

}  // namespace

BlockReader::BlockReader(ByteSource& source, bool readAhead)
    : m_source(source),
      m_capacity(readAhead ? kBlockSize : inlineCapacity(source.size())),
      m_slots(readAhead ? kReadAheadBlocks : 1) {
  // Only the first slot is needed at once; the others come with the thread.
  for (Slot& slot : m_slots) {
    slot.bytes = std::make_unique_for_overwrite<unsigned char[]>(m_capacity);
    slot.block.data = slot.bytes.get();
  }
}

BlockReader::~BlockReader() {
  if (!m_thread.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_freedCv.notify_all();
  m_thread.join();
}

void BlockReader::fill(Slot& slot) {
  Block& block = slot.block;
  block.count = 0;
  block.status = ByteSource::Status::Data;
  block.error.clear();
  while (block.count < m_capacity) {
    ByteSource::Result r = m_source.read(slot.bytes.get() + block.count, m_capacity - block.count);
    if (r.status == ByteSource::Status::Data) {
      block.count += r.count;
      continue;
    }
    // A stall ends a block that holds bytes as Data, so that they are scanned
    // while the source waits; an empty one tells of the stall itself.
    if (r.status != ByteSource::Status::Pending || block.count == 0) {
      block.status = r.status;
      block.error = std::move(r.error);
    }
    break;
  }
  block.sourceSize = m_source.size();
}

const Block& BlockReader::next() {
  if (!m_thread.joinable()) {
    // The first block is read here, on the caller's thread, and so is every
    // block while the source delivers less than a whole one at a time: a
    // small source never costs a thread, and what a source does on its first
    // read (a look at its head) happens on the caller's thread.
    Slot& only = m_slots.front();
    const bool wholeBlock = m_filledOnce && only.block.status == ByteSource::Status::Data &&
                            only.block.count == m_capacity;
    if (m_slots.size() == 1 || !wholeBlock) {
      fill(only);
      m_filledOnce = true;
      return only.block;
    }
    // The caller still holds the first slot; the thread fills from the next.
    m_holding = true;
    m_taken = 0;
    m_thread = std::thread(&BlockReader::readAhead, this);
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_holding) {
    // The caller is done with the block it was given last.
    m_holding = false;
    m_taken = (m_taken + 1) % m_slots.size();
    m_freedCv.notify_one();
  }
  m_filledCv.wait(lock, [this] { return m_filled > 0 || m_thrown; });
  if (m_filled == 0) std::rethrow_exception(m_thrown);
  --m_filled;
  m_holding = true;
  return m_slots[m_taken].block;
}

void BlockReader::readAhead() {
  // Slot 0 was filled on the caller's thread.
  std::size_t write = 1;
  for (;;) {
    {
      // Wait for a free slot: one neither queued nor held by the caller.
      std::unique_lock<std::mutex> lock(m_mutex);
      m_freedCv.wait(lock,
                     [this] { return m_stop || m_filled + (m_holding ? 1 : 0) < m_slots.size(); });
      if (m_stop) return;
    }
    Slot& slot = m_slots[write];
    try {
      fill(slot);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_thrown = std::current_exception();
      m_filledCv.notify_one();
      return;
    }
    const bool last = slot.block.status == ByteSource::Status::End ||
                      slot.block.status == ByteSource::Status::Error;
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      ++m_filled;
    }
    m_filledCv.notify_one();
    if (last) return;
    write = (write + 1) % m_slots.size();
  }
}

}  // namespace scan
