/*
 * Each version has one owner, current_ for a page's newest or one savepoint's prior map, and Put,
 * release and rollback hand it from one to the other or discard it. A version with bytes also
 * stands in resident_; one without is counted in spilledVersions_ and lives in a scratch slot. Put
 * and Load call MakeRoom before they add to resident_, and SpillColdest takes versions from its
 * back. Discard takes a dropped version out of this bookkeeping, which keeps the byte totals
 * right.
 */
#include "jet/pager_changes.h"

#include <algorithm>
#include <utility>

#include "jet/jet_error.h"

namespace drelko::jet {

ChangedPages::ChangedPages(std::shared_ptr<FileIo> io, std::string scratchFolder,
                           std::uint32_t pageSize, std::size_t memoryLimit)
    : io_(std::move(io)),
      scratchFolder_(std::move(scratchFolder)),
      pageSize_(pageSize),
      memoryLimit_(memoryLimit) {}

ChangedPages::~ChangedPages() {
  Clear();
}

PageRef ChangedPages::Find(std::uint32_t page) {
  auto found = current_.find(page);
  if (found == current_.end()) return nullptr;
  Version& version = *found->second;
  if (!version.bytes) return Load(version);
  // The splice moves the list node itself, so version.use stays valid.
  resident_.splice(resident_.begin(), resident_, version.use);
  return version.bytes;
}

void ChangedPages::Put(std::uint32_t page, PageRef bytes) {
  // Room is made before the maps change, so a failed scratch write leaves the page's newest
  // version as it was.
  MakeRoom();
  auto version = std::make_unique<Version>();
  VersionPtr& newest = current_[page];
  if (!savepoints_.empty()) {
    // Only the first change of a page since the savepoint opened saves the old version. A later
    // one finds the entry taken, and the version it replaces is discarded below.
    auto [prior, fresh] = savepoints_.back().prior.try_emplace(page);
    if (fresh) {
      prior->second = std::move(newest);
      if (prior->second) Cool(*prior->second);
    }
  }
  Discard(std::move(newest));
  newest = std::move(version);
  MakeResident(*newest, std::move(bytes));
}

std::vector<std::uint32_t> ChangedPages::Pages() const {
  std::vector<std::uint32_t> pages;
  pages.reserve(current_.size());
  for (const auto& entry : current_) pages.push_back(entry.first);
  std::sort(pages.begin(), pages.end());
  return pages;
}

std::span<const std::uint8_t> ChangedPages::Peek(std::uint32_t page,
                                                 std::span<std::uint8_t> scratch) {
  const Version& version = *current_.at(page);
  if (version.bytes) return *version.bytes;
  // A version without bytes has a slot, because SpillColdest sets it before dropping them.
  ReadSlot(version.slot, scratch);
  return scratch;
}

PageRef ChangedPages::Resident(std::uint32_t page) const {
  auto found = current_.find(page);
  return found == current_.end() ? nullptr : found->second->bytes;
}

void ChangedPages::OpenSavepoint(std::uint32_t pageCount) {
  savepoints_.push_back(Savepoint{pageCount, {}});
}

void ChangedPages::ReleaseSavepoint() {
  Savepoint inner = std::move(savepoints_.back());
  savepoints_.pop_back();
  for (auto& [page, prior] : inner.prior) {
    // The enclosing savepoint keeps the older of the two versions before.
    if (savepoints_.empty()) {
      Discard(std::move(prior));
      continue;
    }
    auto [outer, fresh] = savepoints_.back().prior.try_emplace(page);
    if (fresh) {
      outer->second = std::move(prior);
    } else {
      Discard(std::move(prior));
    }
  }
}

// Needs an open savepoint. A page with a null prior leaves current_ altogether, so Find returns
// null for it again.
std::uint32_t ChangedPages::RollBackToSavepoint() {
  Savepoint inner = std::move(savepoints_.back());
  savepoints_.pop_back();
  for (auto& [page, prior] : inner.prior) {
    auto newest = current_.find(page);
    Discard(std::move(newest->second));
    if (prior) {
      newest->second = std::move(prior);
    } else {
      current_.erase(newest);
    }
  }
  return inner.pageCount;
}

// Versions go without Discard, since the list, count and slots it would update are all reset here.
void ChangedPages::Clear() noexcept {
  savepoints_.clear();
  current_.clear();
  resident_.clear();
  spilledVersions_ = 0;
  scratch_.Close();
  freeSlots_.clear();
  slotCount_ = 0;
}

// With 4096-byte pages and a limit of 8192, two resident versions and the next would take 12288,
// so one moves out. A limit below one page still lets a single version in.
void ChangedPages::MakeRoom() {
  while (!resident_.empty() && resident_bytes() + pageSize_ > memoryLimit_) SpillColdest();
}

void ChangedPages::SpillColdest() {
  Version& version = *resident_.back();
  if (version.slot < 0) {
    std::int64_t slot = freeSlots_.empty() ? slotCount_ : freeSlots_.back();
    // The slot is taken and the bytes dropped only after the write succeeds, so a failure loses
    // nothing.
    Scratch().WriteAt(static_cast<std::uint64_t>(slot) * pageSize_, *version.bytes);
    if (freeSlots_.empty()) {
      ++slotCount_;
    } else {
      freeSlots_.pop_back();
    }
    version.slot = slot;
  }
  version.bytes.reset();
  resident_.pop_back();
  ++spilledVersions_;
}

PageRef ChangedPages::Load(Version& version) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(pageSize_);
  ReadSlot(version.slot, *bytes);
  MakeRoom();
  // The version keeps its slot, so moving it out again needs no second write.
  MakeResident(version, bytes);
  --spilledVersions_;
  return bytes;
}

void ChangedPages::ReadSlot(std::int64_t slot, std::span<std::uint8_t> into) {
  if (Scratch().ReadAt(static_cast<std::uint64_t>(slot) * pageSize_, into) != into.size()) {
    throw JetError("the scratch file in '" + scratchFolder_ + "' ends early");
  }
}

void ChangedPages::MakeResident(Version& version, PageRef bytes) {
  version.bytes = std::move(bytes);
  resident_.push_front(&version);
  version.use = resident_.begin();
}

void ChangedPages::Cool(Version& version) {
  if (version.bytes) resident_.splice(resident_.end(), resident_, version.use);
}

void ChangedPages::Discard(VersionPtr version) {
  if (!version) return;
  if (version->bytes) {
    resident_.erase(version->use);
  } else {
    --spilledVersions_;
  }
  if (version->slot >= 0) freeSlots_.push_back(version->slot);
}

File& ChangedPages::Scratch() {
  if (!scratch_.is_open()) scratch_ = File::OpenAnonymous(io_, scratchFolder_);
  return scratch_;
}

}  // namespace drelko::jet
