// Data pages changed in memory and the allocation of pages: rows added, deleted and replaced
// read back through the page reader with the free-space field equal to the gap; pages come from
// the free-page map and go back to it; usage maps grow inline and turn into maps through map
// pages, always listing exactly the pages put into them; a full page's map moves its window; the
// free-page map takes every form too, never hands out a page that holds a table's rows, and stops
// the file at 2 GB.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>

#include "jet/data_page.h"
#include "jet/data_page_writer.h"
#include "jet/page_allocator.h"
#include "jet/pager/pager.h"
#include "jet/usage_map.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

constexpr std::uint32_t kPageNumber = 77;
constexpr std::uint32_t kOwner = 42;

// The live rows of a page, read by the reader.
std::map<std::uint16_t, std::vector<std::uint8_t>> LiveRows(const std::vector<std::uint8_t>& page) {
  DataPage reader =
      DataPage::DecodeFrom(ByteView(page.data(), page.size(), kPageNumber), kJet4Format);
  std::map<std::uint16_t, std::vector<std::uint8_t>> rows;
  for (std::uint16_t row = 0; row < reader.row_count(); ++row) {
    if (reader.State(row) == DataPage::RowState::kDeleted) continue;
    ByteView bytes = reader.Row(row);
    rows[row].assign(bytes.data(), bytes.data() + bytes.size());
  }
  EXPECT_EQ(reader.free_space(), reader.Row(reader.row_count() - 1).data() - page.data() -
                                     static_cast<std::ptrdiff_t>(reader.row_table_end()));
  return rows;
}

TEST(DataPageWriterTest, RowsAddedDeletedAndReplacedReadBack) {
  std::vector<std::uint8_t> page = DataPageWriter::NewPage(kOwner, kJet4Format);
  DataPageWriter writer(page, kPageNumber, kJet4Format);
  EXPECT_EQ(writer.free_space(), kJet4Format.pageSize - kJet4Format.dataRowTableOffset);
  std::map<std::uint16_t, std::vector<std::uint8_t>> model;
  std::mt19937 random(7);
  for (std::uint8_t fill = 1;; ++fill) {
    std::vector<std::uint8_t> row(5 + random() % 120, fill);
    if (!writer.Fits(row.size())) break;
    model[writer.Add(row)] = row;
  }
  EXPECT_LT(writer.free_space(), 127u);
  EXPECT_EQ(LiveRows(page), model);
  for (std::uint16_t row : {std::uint16_t{0}, std::uint16_t{7}, std::uint16_t{8}}) {
    writer.Delete(row);
    model.erase(row);
  }
  EXPECT_EQ(LiveRows(page), model);
  EXPECT_THROW(writer.Delete(7), JetError);
  std::vector<std::uint8_t> longer(200, 0xEE), shorter(3, 0xDD);
  ASSERT_TRUE(writer.Replace(5, longer));
  model[5] = longer;
  ASSERT_TRUE(writer.Replace(9, shorter));
  model[9] = shorter;
  EXPECT_EQ(LiveRows(page), model);
  EXPECT_FALSE(writer.Replace(10, std::vector<std::uint8_t>(writer.free_space() + 200, 1)));
  EXPECT_EQ(LiveRows(page), model);
  for (const auto& [row, bytes] : model) writer.Delete(row);
  EXPECT_TRUE(writer.Empty());
  EXPECT_EQ(writer.free_space(),
            kJet4Format.pageSize - kJet4Format.dataRowTableOffset - 2u * writer.row_count());
}

TEST(DataPageWriterTest, APageIsLaidOutByTheFormatItIsGiven) {
  // Half-size pages with a shorter header: nothing of the Jet 4 layout may leak through.
  JetFormat small = kJet4Format;
  small.pageSize = 2048;
  small.dataRowCountOffset = 8;
  small.dataRowTableOffset = 10;
  std::vector<std::uint8_t> page = DataPageWriter::NewPage(kOwner, small);
  ASSERT_EQ(page.size(), 2048u);
  DataPageWriter writer(page, kPageNumber, small);
  EXPECT_EQ(writer.free_space(), 2048u - 10u);
  const std::vector<std::uint8_t> first(100, 0xA1), second(30, 0xB2);
  writer.Add(first);
  writer.Add(second);
  ByteView bytes(page.data(), page.size(), kPageNumber);
  EXPECT_EQ(bytes.U32(small.dataOwnerOffset), kOwner);
  EXPECT_EQ(bytes.U16(8), 2u);
  EXPECT_EQ(bytes.U16(10), 2048u - 100u);
  EXPECT_EQ(bytes.U16(12), 2048u - 130u);
  EXPECT_EQ(bytes.U16(small.dataFreeSpaceOffset), 2048u - 130u - 14u);

  DataPage reader = DataPage::DecodeFrom(bytes, small);
  ASSERT_EQ(reader.row_count(), 2u);
  EXPECT_EQ(reader.free_space(), writer.free_space());
  EXPECT_EQ(reader.row_table_end(), 14u);
  ByteView row = reader.Row(1);
  EXPECT_EQ(std::vector<std::uint8_t>(row.data(), row.data() + row.size()), second);
}

TEST(DataPageWriterTest, APageHoldsAtMost256RowsAndOneFullRow) {
  std::vector<std::uint8_t> page = DataPageWriter::NewPage(kOwner, kJet4Format);
  DataPageWriter writer(page, kPageNumber, kJet4Format);
  EXPECT_FALSE(writer.Fits(MaxRowLength(kJet4Format) + 1));
  std::vector<std::uint8_t> tiny(1, 9);
  while (writer.Fits(tiny.size())) writer.Add(tiny);
  EXPECT_EQ(writer.row_count(), kMaxRowsPerPage);
  std::vector<std::uint8_t> full = DataPageWriter::NewPage(kOwner, kJet4Format);
  DataPageWriter fullWriter(full, kPageNumber, kJet4Format);
  fullWriter.Add(std::vector<std::uint8_t>(MaxRowLength(kJet4Format), 1));
  EXPECT_EQ(fullWriter.free_space(), 4u);  // as Access fills a long-value page
}

class PageAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = testing::WritableFixtureCopy(dir_.path(), "empty2000.mdb");
    pager_ = std::make_unique<Pager>(path_, Pager::Access::ReadWrite, kJet4Format.pageSize);
    pager_->Begin();
  }

  std::vector<std::uint32_t> Listed(RowLocation record) {
    return UsageMap::DecodeFrom(*pager_, record, kJet4Format).pages();
  }
  // A new page of usage maps holding `count` empty maps.
  std::vector<RowLocation> NewMaps(PageAllocator& allocator, int count) {
    std::vector<std::uint8_t> bytes = DataPageWriter::NewPage(0, kJet4Format);
    DataPageWriter writer(bytes, 0, kJet4Format);
    std::vector<std::uint16_t> rows;
    for (int i = 0; i < count; ++i) rows.push_back(writer.Add(NewInlineMapRecord(0, kJet4Format)));
    std::uint32_t page = allocator.Allocate(std::move(bytes));
    std::vector<RowLocation> maps;
    for (std::uint16_t row : rows) maps.push_back({page, static_cast<std::uint8_t>(row)});
    return maps;
  }

  testing::TempDir dir_;
  std::string path_;
  std::unique_ptr<Pager> pager_;
};

TEST_F(PageAllocatorTest, PagesComeFromTheFreeMapAndGoBack) {
  PageAllocator allocator(*pager_, kJet4Format);
  const std::uint32_t end = pager_->page_count();  // 24: empty2000.mdb marks 24-511 free
  EXPECT_EQ(allocator.Allocate(DataPageWriter::NewPage(1, kJet4Format)), end);
  EXPECT_EQ(allocator.Allocate(DataPageWriter::NewPage(1, kJet4Format)), end + 1);
  allocator.Free(end);
  EXPECT_EQ(Listed({kGlobalMapPage, 0}).front(), end);
  EXPECT_EQ(allocator.Allocate(DataPageWriter::NewPage(1, kJet4Format)), end);
  // Past 512 pages the map grows by 32 pages at a time, the pages past the end counting free.
  std::uint32_t last = 0;
  while (pager_->page_count() < 600)
    last = allocator.Allocate(DataPageWriter::NewPage(1, kJet4Format));
  UsageMap global = UsageMap::DecodeFrom(*pager_, {kGlobalMapPage, 0}, kJet4Format);
  EXPECT_EQ(global.end_page(), 608u);
  EXPECT_TRUE(global.pages().empty());  // every page inside the file is in use
  EXPECT_EQ(global.beyond_file(), 608u - 600u);
  allocator.Free(last);
  EXPECT_EQ(Listed({kGlobalMapPage, 0}), std::vector<std::uint32_t>{last});
  EXPECT_THROW(allocator.Free(1), JetError);
}

TEST_F(PageAllocatorTest, UsageMapsGrowInlineThenThroughMapPages) {
  PageAllocator allocator(*pager_, kJet4Format);
  // 56 maps fill most of their page, so that one of them soon has no room to grow inline.
  std::vector<RowLocation> maps = NewMaps(allocator, 56);
  std::set<std::uint32_t> model;
  auto put = [&](std::uint32_t page) {
    allocator.AddToMap(maps[0], page);
    model.insert(page);
  };
  put(30);
  put(511);
  EXPECT_EQ(UsageMap::DecodeFrom(*pager_, maps[0], kJet4Format).kind(), UsageMap::Kind::kInline);
  put(700);  // grows inline: 700 lies past the 512 pages of a new map
  UsageMap grown = UsageMap::DecodeFrom(*pager_, maps[0], kJet4Format);
  EXPECT_EQ(grown.kind(), UsageMap::Kind::kInline);
  EXPECT_EQ(grown.end_page(), 704u);
  // Pages listed must exist for the reader to list them.
  while (pager_->page_count() < 70000)
    pager_->Append(std::vector<std::uint8_t>(kJet4Format.pageSize, 0));
  put(69000);  // no room on the page for an inline map this long
  UsageMap reference = UsageMap::DecodeFrom(*pager_, maps[0], kJet4Format);
  EXPECT_EQ(reference.kind(), UsageMap::Kind::kReference);
  EXPECT_EQ(reference.pages(), std::vector<std::uint32_t>(model.begin(), model.end()));
  allocator.RemoveFromMap(maps[0], 511);
  model.erase(511);
  put(40000);
  EXPECT_EQ(Listed(maps[0]), std::vector<std::uint32_t>(model.begin(), model.end()));
  for (std::size_t i = 1; i < maps.size(); ++i) EXPECT_TRUE(Listed(maps[i]).empty());
  allocator.ClearMap(maps[0]);
  EXPECT_TRUE(Listed(maps[0]).empty());
}

// A map whose row cannot widen on its full page moves its window along while the pages it lists
// fit the width, and takes the reference form when they no longer do.
TEST_F(PageAllocatorTest, AFullPagesMapMovesItsWindowThenTurnsIntoMapPages) {
  PageAllocator allocator(*pager_, kJet4Format);
  // 57 maps leave 35 bytes on their page: a row can widen by 32 bytes at the most.
  std::vector<RowLocation> maps = NewMaps(allocator, 57);
  while (pager_->page_count() < 2600)
    pager_->Append(std::vector<std::uint8_t>(kJet4Format.pageSize, 0));
  struct Step {
    std::uint32_t page;
    UsageMap::Kind kind;
    std::uint32_t first;  // of the window, for an inline map
    std::vector<std::uint32_t> listed;
  } steps[] = {
      {2000, UsageMap::Kind::kInline, 1984, {2000}},  // moved: [0, 2016) is too wide
      {2100, UsageMap::Kind::kInline, 1984, {2000, 2100}},
      {1600, UsageMap::Kind::kInline, 1600, {1600, 2000, 2100}},  // moved down
      {100, UsageMap::Kind::kReference, 0, {100, 1600, 2000, 2100}},
      {2500, UsageMap::Kind::kReference, 0, {100, 1600, 2000, 2100, 2500}},
  };
  for (const Step& step : steps) {
    allocator.AddToMap(maps[0], step.page);
    UsageMap map = UsageMap::DecodeFrom(*pager_, maps[0], kJet4Format);
    EXPECT_EQ(map.kind(), step.kind) << step.page;
    if (step.kind == UsageMap::Kind::kInline) {
      EXPECT_EQ(map.first_page(), step.first) << step.page;
      EXPECT_EQ(map.end_page(), step.first + 512u) << step.page;
    }
    EXPECT_EQ(map.pages(), step.listed) << step.page;
  }
  for (std::size_t i = 1; i < maps.size(); ++i) EXPECT_TRUE(Listed(maps[i]).empty());
}

// The free-page map behaves alike on page 1, whose second row leaves it no room here: past its
// window it moves along with the end of the file, and a page given back far below turns it into
// the reference form, whose free pages are handed out again.
TEST_F(PageAllocatorTest, TheFreePageMapMovesWithTheFileThenTurnsIntoMapPages) {
  {
    std::vector<std::uint8_t> page1 = pager_->CopyOfPage(kGlobalMapPage);
    DataPageWriter writer(page1, kGlobalMapPage, kJet4Format);
    std::size_t filler = writer.free_space();
    while (!writer.Fits(filler)) --filler;
    writer.Add(std::vector<std::uint8_t>(filler, 0xEE));
    pager_->Write(kGlobalMapPage, std::move(page1));
  }
  PageAllocator allocator(*pager_, kJet4Format);
  auto global = [&] { return UsageMap::DecodeFrom(*pager_, {kGlobalMapPage, 0}, kJet4Format); };
  while (pager_->page_count() < 600) allocator.Allocate(DataPageWriter::NewPage(1, kJet4Format));
  EXPECT_EQ(global().kind(), UsageMap::Kind::kInline);
  EXPECT_EQ(global().first_page(), 512u);  // pages 0-511 are all in use
  EXPECT_EQ(global().end_page(), 1024u);
  EXPECT_TRUE(global().pages().empty());
  EXPECT_EQ(global().beyond_file(), 1024u - 600u);
  allocator.Free(30);
  allocator.Free(590);
  UsageMap reference = global();
  EXPECT_EQ(reference.kind(), UsageMap::Kind::kReference);
  EXPECT_EQ(reference.pages(), (std::vector<std::uint32_t>{30, 590}));
  const std::uint32_t mapPage = reference.map_pages().at(0);
  EXPECT_GE(mapPage, 600u);  // the page of bits is new and in use
  EXPECT_EQ(allocator.Allocate(DataPageWriter::NewPage(1, kJet4Format)), 30u);
  EXPECT_EQ(allocator.Allocate(DataPageWriter::NewPage(1, kJet4Format)), 590u);
  std::uint32_t next = pager_->page_count();
  EXPECT_EQ(allocator.Allocate(DataPageWriter::NewPage(1, kJet4Format)), next);
  EXPECT_TRUE(global().pages().empty());
  EXPECT_EQ((*pager_->Page(mapPage))[0], static_cast<std::uint8_t>(PageType::kUsageMap));
}

// A data page that still holds a table's rows is never handed out, though the free-page map
// calls it free (Access leaves such pages behind); a page of no table, or of deleted rows, is.
TEST_F(PageAllocatorTest, PagesThatStillHoldATablesRowsAreNotHandedOut) {
  const std::uint32_t end = pager_->page_count();  // empty2000.mdb: 24, every later page free
  auto stale = [](std::uint32_t owner, bool live) {
    std::vector<std::uint8_t> page = DataPageWriter::NewPage(owner, kJet4Format);
    DataPageWriter writer(page, 0, kJet4Format);
    std::uint16_t row = writer.Add(std::vector<std::uint8_t>(20, 7));
    if (!live) writer.Delete(row);
    return page;
  };
  // Page 2 holds MSysObjects' definition.
  pager_->Append(stale(kCatalogPage, true));   // end: rows of MSysObjects
  pager_->Append(stale(kCatalogPage, false));  // end + 1: its rows all deleted
  pager_->Append(stale(end + 1, true));        // end + 2: its owner is no table
  PageAllocator allocator(*pager_, kJet4Format);
  EXPECT_EQ(allocator.Allocate(DataPageWriter::NewPage(1, kJet4Format)), end + 1);
  EXPECT_EQ(allocator.Allocate(DataPageWriter::NewPage(1, kJet4Format)), end + 2);
  EXPECT_EQ(allocator.Allocate(DataPageWriter::NewPage(1, kJet4Format)), end + 3);
  EXPECT_EQ(DataPage::DecodeFrom(ByteView(pager_->Page(end)->data(), kJet4Format.pageSize, end),
                                 kJet4Format)
                .owner(),
            kCatalogPage);
}

// A Jet 4 file ends at 2 GB: the allocation that would pass it is refused.
TEST(PageAllocatorLimitTest, AFileStopsGrowingAt2GB) {
  testing::TempDir dir;
  std::string path = testing::WritableFixtureCopy(dir.path(), "empty2000.mdb");
  ASSERT_EQ(::truncate(path.c_str(), off_t{kJet4Format.maxPages} * kJet4Format.pageSize), 0);
  Pager pager(path, Pager::Access::ReadWrite, kJet4Format.pageSize);
  pager.Begin();
  PageAllocator allocator(pager, kJet4Format);
  // The pages the free-page map marks free (24-511) are still handed out.
  for (std::uint32_t page = 24; page < 512; ++page) {
    ASSERT_EQ(allocator.Allocate(DataPageWriter::NewPage(1, kJet4Format)), page);
  }
  try {
    allocator.Allocate(DataPageWriter::NewPage(1, kJet4Format));
    FAIL() << "grew past 2 GB";
  } catch (const JetError& e) {
    EXPECT_NE(std::string(e.what()).find("2 GB"), std::string::npos) << e.what();
  }
  EXPECT_EQ(pager.page_count(), kJet4Format.maxPages);
}

}  // namespace
}  // namespace drelko::jet
