#include "jet/pager/pager_changes.h"

#include <algorithm>
#include <utility>

#include "jet/pager/pager_error.h"

namespace drelko::jet {
namespace {

// Makes room for `size` elements without a later push_back reallocating; grows by doubling so
// that repeated calls cost linear time in all.
template <typename T>
void ReserveFor(std::vector<T>& items, std::size_t size) {
  if (size > items.capacity()) items.reserve(std::max(size, 2 * items.capacity()));
}

}  // namespace

ChangedPages::ChangedPages(std::shared_ptr<FileIo> io, std::string scratchFolder,
                           std::uint32_t pageSize, std::size_t memoryLimit)
    : io_(std::move(io)),
      scratchFolder_(std::move(scratchFolder)),
      pageSize_(pageSize),
      memoryLimit_(memoryLimit) {
  spareBuffers_.reserve(kSpareBuffers);
}

ChangedPages::~ChangedPages() {
  Clear();
}

PageRef ChangedPages::Find(std::uint32_t page) {
  Version* version = Newest(page);
  if (!version) return nullptr;
  if (!version->bytes) return Load(*version);
  if (version != hottest_) {
    Unlink(*version);
    Link(*version, nullptr, hottest_);
  }
  return version->bytes;
}

// A page whose newest version was put since the innermost savepoint opened has its prior in that
// savepoint already: put under it, or under an inner savepoint since released into it.
void ChangedPages::Put(std::uint32_t page, PageRef bytes) {
  MakeRoom(1);
  Version*& newest = NewestSlot(page);
  const std::uint64_t stamp = depth_ > 0 ? savepoints_[depth_ - 1].serial : 0;
  Version* fresh = TakeVersion(stamp);
  if (depth_ > 0 && !MadeSince(newest, stamp)) {
    savepoints_[depth_ - 1].priors.push_back({page, newest});
    if (newest) Cool(*newest);
  } else {
    Discard(newest);
  }
  if (!newest) ++changedCount_;
  newest = fresh;
  MakeResident(*fresh, std::move(bytes));
}

std::vector<std::uint32_t> ChangedPages::Pages() const {
  std::vector<std::uint32_t> pages;
  pages.reserve(changedCount_);
  for (std::uint32_t page = 0; page < newest_.size(); ++page) {
    if (newest_[page]) pages.push_back(page);
  }
  return pages;
}

void ChangedPages::WriteOut(
    std::size_t batch, const std::function<void(std::uint32_t, std::span<const iovec>)>& write) {
  std::vector<iovec> parts;
  std::uint32_t first = 0;
  auto flush = [&] {
    if (!parts.empty()) write(first, parts);
    parts.clear();
  };
  std::vector<std::pair<std::int64_t, std::uint32_t>> spilled;  // slot, page
  for (std::uint32_t page = 0; page < newest_.size(); ++page) {
    const Version* version = newest_[page];
    if (!version || !version->bytes) {
      flush();
      if (version) spilled.emplace_back(version->slot, page);
      continue;
    }
    if (parts.size() == batch) flush();
    if (parts.empty()) first = page;
    parts.push_back({const_cast<std::uint8_t*>(version->bytes->data()), pageSize_});
  }
  flush();
  // Slots are given out as versions leave memory, mostly in the order of their pages: runs of
  // slots hold runs of pages.
  std::sort(spilled.begin(), spilled.end());
  std::vector<std::uint8_t> bytes(std::min(batch, spilled.size()) * pageSize_);
  for (std::size_t start = 0; start < spilled.size();) {
    std::size_t end = start + 1;
    while (end < spilled.size() && end - start < batch &&
           spilled[end].first == spilled[end - 1].first + 1) {
      ++end;
    }
    ReadSlotsAt(spilled[start].first, std::span(bytes).first((end - start) * pageSize_));
    for (std::size_t i = start; i < end; ++i) {
      if (i > start && spilled[i].second != spilled[i - 1].second + 1) flush();
      if (parts.empty()) first = spilled[i].second;
      parts.push_back({bytes.data() + (i - start) * pageSize_, pageSize_});
    }
    flush();
    start = end;
  }
}

PageRef ChangedPages::Resident(std::uint32_t page) const {
  const Version* version = Newest(page);
  return version ? version->bytes : nullptr;
}

std::vector<std::uint8_t>* ChangedPages::Modifiable(std::uint32_t page) {
  Version* version = Newest(page);
  if (!version || (depth_ > 0 && !MadeSince(version, savepoints_[depth_ - 1].serial))) {
    return nullptr;
  }
  if (!version->bytes) Load(*version);
  if (version->bytes.use_count() != 1) return nullptr;
  if (version != hottest_) {
    Unlink(*version);
    Link(*version, nullptr, hottest_);
  }
  if (version->slot >= 0) {
    freeSlots_.push_back(version->slot);
    version->slot = -1;
  }
  // The transaction's versions are made from buffers of its own (Put's bytes are not const
  // objects), so the bytes may change.
  return &const_cast<std::vector<std::uint8_t>&>(*version->bytes);
}

void ChangedPages::OpenSavepoint(std::uint32_t pageCount) {
  if (depth_ == 0) MakeRoom(SpillCount());
  if (depth_ == savepoints_.size()) savepoints_.emplace_back();
  Savepoint& opened = savepoints_[depth_];
  opened.pageCount = pageCount;
  opened.serial = ++lastSerial_;
  ++depth_;
}

// A prior made since the enclosing savepoint opened is one that savepoint has an older version
// for already; every other prior becomes the enclosing savepoint's.
void ChangedPages::ReleaseSavepoint() {
  Savepoint& inner = savepoints_[depth_ - 1];
  if (depth_ > 1) {
    std::vector<Prior>& outer = savepoints_[depth_ - 2].priors;
    ReserveFor(outer, outer.size() + inner.priors.size());
  }
  --depth_;
  for (const Prior& prior : inner.priors) KeepInOuter(prior);
  inner.priors.clear();
}

std::uint32_t ChangedPages::RollBackToSavepoint() {
  Savepoint& inner = savepoints_[--depth_];
  for (const Prior& prior : inner.priors) {
    Version*& newest = newest_[prior.page];
    Discard(newest);
    newest = prior.version;
    if (!newest) --changedCount_;
  }
  inner.priors.clear();
  return inner.pageCount;
}

void ChangedPages::Clear() noexcept {
  for (Savepoint& savepoint : savepoints_) savepoint.priors.clear();
  depth_ = 0;
  newest_.clear();
  changedCount_ = 0;
  versions_.clear();
  freeVersions_ = nullptr;
  hottest_ = nullptr;
  coldest_ = nullptr;
  residentCount_ = 0;
  spilledVersions_ = 0;
  scratch_.Close();
  freeSlots_.clear();
  slotCount_ = 0;
  aheadCount_ = 0;
  nextSlot_ = 0;
}

std::vector<std::uint8_t> ChangedPages::TakeBuffer() {
  if (spareBuffers_.empty()) return {};
  std::vector<std::uint8_t> buffer = std::move(spareBuffers_.back());
  spareBuffers_.pop_back();
  buffer.clear();
  return buffer;
}

// Keeps the memory of bytes that nothing else holds any more, while there is room for it (the
// room is there from the start: this takes none).
void ChangedPages::Recycle(PageRef& bytes) noexcept {
  if (bytes.use_count() == 1 && spareBuffers_.size() < kSpareBuffers) {
    spareBuffers_.push_back(std::move(const_cast<std::vector<std::uint8_t>&>(*bytes)));
  }
  bytes.reset();
}

ChangedPages::Version* ChangedPages::Newest(std::uint32_t page) const {
  return page < newest_.size() ? newest_[page] : nullptr;
}

ChangedPages::Version*& ChangedPages::NewestSlot(std::uint32_t page) {
  if (page >= newest_.size()) newest_.resize(std::size_t{page} + 1);
  return newest_[page];
}

bool ChangedPages::MadeSince(const Version* version, std::uint64_t serial) {
  return version && version->stamp >= serial;
}

ChangedPages::Version* ChangedPages::TakeVersion(std::uint64_t stamp) {
  Version* version = freeVersions_;
  if (version) {
    freeVersions_ = version->colder;
    version->colder = nullptr;
  } else {
    version = &versions_.emplace_back();
  }
  version->stamp = stamp;
  return version;
}

void ChangedPages::Discard(Version* version) noexcept {
  if (!version) return;
  if (version->bytes) {
    Unlink(*version);
    Recycle(version->bytes);
  } else {
    --spilledVersions_;
  }
  if (version->slot >= 0) freeSlots_.push_back(version->slot);
  version->slot = -1;
  version->colder = freeVersions_;
  freeVersions_ = version;
}

// Called with the released savepoint already closed: the enclosing one, if any, is innermost.
void ChangedPages::KeepInOuter(const Prior& prior) {
  if (depth_ == 0 || MadeSince(prior.version, savepoints_[depth_ - 1].serial)) {
    Discard(prior.version);
  } else {
    savepoints_[depth_ - 1].priors.push_back(prior);
  }
}

std::size_t ChangedPages::SpillCount() const {
  return std::clamp<std::size_t>(memoryLimit_ / pageSize_ / kSpillShare, 1, kMostSpilled);
}

void ChangedPages::MakeRoom(std::size_t pages) {
  while (coldest_ && resident_bytes() + pages * pageSize_ > memoryLimit_) {
    SpillColdest(SpillCount());
  }
}

void ChangedPages::SpillColdest(std::size_t count) {
  leaving_.clear();
  for (Version* version = coldest_; version && leaving_.size() < count; version = version->hotter) {
    leaving_.push_back(version);
  }
  auto firstUnwritten = std::stable_partition(leaving_.begin(), leaving_.end(),
                                              [](const Version* v) { return v->slot >= 0; });
  WriteToSlots(std::span(firstUnwritten, leaving_.end()));
  for (Version* version : leaving_) {
    Unlink(*version);
    Recycle(version->bytes);
    ++spilledVersions_;
  }
}

// Gives each version a slot, free ones first, and writes each run of consecutive slots with one
// call. On failure the versions have no slot again and the slots are free as before.
void ChangedPages::WriteToSlots(std::span<Version* const> versions) {
  if (versions.empty()) return;
  aheadCount_ = 0;  // the slots read ahead may be written over
  const std::int64_t oldCount = slotCount_;
  ReserveFor(freeSlots_, static_cast<std::size_t>(slotCount_) + versions.size());
  for (Version* version : versions) {
    if (freeSlots_.empty()) {
      version->slot = slotCount_++;
    } else {
      version->slot = freeSlots_.back();
      freeSlots_.pop_back();
    }
  }
  try {
    std::vector<iovec> parts;
    for (std::size_t first = 0; first < versions.size();) {
      std::size_t end = first + 1;
      while (end < versions.size() && versions[end]->slot == versions[end - 1]->slot + 1) ++end;
      parts.clear();
      for (std::size_t i = first; i < end; ++i) {
        parts.push_back({const_cast<std::uint8_t*>(versions[i]->bytes->data()), pageSize_});
      }
      Scratch().WriteAt(static_cast<std::uint64_t>(versions[first]->slot) * pageSize_, parts);
      first = end;
    }
  } catch (...) {
    // The slots taken from the free list went from its end, in order: they go back in reverse.
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
      if ((*it)->slot < oldCount) freeSlots_.push_back((*it)->slot);
      (*it)->slot = -1;
    }
    slotCount_ = oldCount;
    throw;
  }
}

PageRef ChangedPages::Load(Version& version) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(pageSize_);
  ReadSlot(version.slot, *bytes);
  MakeRoom(1);
  MakeResident(version, bytes);
  --spilledVersions_;
  return bytes;
}

// A slot just after or a little beyond the last one read continues a sequential read (a scan, a
// commit): the slots after it come in with the same call. Slots are given out in the order
// versions move out, so pages that a scan meets in order mostly lie in ascending slots.
void ChangedPages::ReadSlot(std::int64_t slot, std::span<std::uint8_t> into) {
  const bool sequential = slot >= nextSlot_ && slot < nextSlot_ + kSlotsReadAhead;
  nextSlot_ = slot + 1;
  if (slot < aheadFirst_ || slot >= aheadFirst_ + aheadCount_) {
    if (!sequential) return ReadSlotsAt(slot, into);
    aheadCount_ = 0;
    ahead_.resize(static_cast<std::size_t>(std::min(kSlotsReadAhead, slotCount_ - slot)) *
                  pageSize_);
    ReadSlotsAt(slot, ahead_);
    aheadFirst_ = slot;
    aheadCount_ = static_cast<std::int64_t>(ahead_.size() / pageSize_);
  }
  auto from = ahead_.begin() + (slot - aheadFirst_) * static_cast<std::ptrdiff_t>(pageSize_);
  std::copy(from, from + pageSize_, into.begin());
}

void ChangedPages::ReadSlotsAt(std::int64_t slot, std::span<std::uint8_t> into) {
  if (Scratch().ReadAt(static_cast<std::uint64_t>(slot) * pageSize_, into) != into.size()) {
    throw PagerError("the scratch file in '" + scratchFolder_ + "' ends early");
  }
}

void ChangedPages::MakeResident(Version& version, PageRef bytes) {
  version.bytes = std::move(bytes);
  Link(version, nullptr, hottest_);
}

void ChangedPages::Cool(Version& version) {
  if (!version.bytes || &version == coldest_) return;
  Unlink(version);
  Link(version, coldest_, nullptr);
}

// Puts `version` into the recency list between two neighbours, null at an end of the list.
void ChangedPages::Link(Version& version, Version* hotter, Version* colder) noexcept {
  version.hotter = hotter;
  version.colder = colder;
  (hotter ? hotter->colder : hottest_) = &version;
  (colder ? colder->hotter : coldest_) = &version;
  ++residentCount_;
}

void ChangedPages::Unlink(Version& version) noexcept {
  (version.hotter ? version.hotter->colder : hottest_) = version.colder;
  (version.colder ? version.colder->hotter : coldest_) = version.hotter;
  version.hotter = nullptr;
  version.colder = nullptr;
  --residentCount_;
}

File& ChangedPages::Scratch() {
  if (!scratch_.is_open()) scratch_ = File::OpenAnonymous(io_, scratchFolder_);
  return scratch_;
}

}  // namespace drelko::jet
