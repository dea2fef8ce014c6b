// Data pages changed in memory and the allocation of pages: rows added, deleted and replaced
// read back through the page reader with the free-space field equal to the gap; pages come from
// the free-page map and go back to it; usage maps grow inline and turn into maps through map
// pages, always listing exactly the pages put into them.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "jet/data_page.h"
#include "jet/data_page_writer.h"
#include "jet/page_allocator.h"
#include "jet/pager.h"
#include "jet/usage_map.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

constexpr std::uint32_t kPageNumber = 77;
constexpr std::uint32_t kOwner = 42;

// The live rows of a page, read by the reader.
std::map<std::uint16_t, std::vector<std::uint8_t>> LiveRows(const std::vector<std::uint8_t>& page) {
  DataPage reader = DataPage::DecodeFrom(ByteView(page.data(), page.size(), kPageNumber));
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
  std::vector<std::uint8_t> page = DataPageWriter::NewPage(kOwner);
  DataPageWriter writer(page, kPageNumber);
  EXPECT_EQ(writer.free_space(), kPageSize - kDataRowTableOffset);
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
  EXPECT_EQ(writer.free_space(), kPageSize - kDataRowTableOffset - 2u * writer.row_count());
}

TEST(DataPageWriterTest, APageHoldsAtMost256RowsAndOneFullRow) {
  std::vector<std::uint8_t> page = DataPageWriter::NewPage(kOwner);
  DataPageWriter writer(page, kPageNumber);
  EXPECT_FALSE(writer.Fits(kMaxRowLength + 1));
  std::vector<std::uint8_t> tiny(1, 9);
  while (writer.Fits(tiny.size())) writer.Add(tiny);
  EXPECT_EQ(writer.row_count(), kMaxRowsPerPage);
  std::vector<std::uint8_t> full = DataPageWriter::NewPage(kOwner);
  DataPageWriter fullWriter(full, kPageNumber);
  fullWriter.Add(std::vector<std::uint8_t>(kMaxRowLength, 1));
  EXPECT_EQ(fullWriter.free_space(), 4u);  // as Access fills a long-value page
}

class PageAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = testing::WritableFixtureCopy(dir_.path(), "empty2000.mdb");
    pager_ = std::make_unique<Pager>(path_, Pager::Access::ReadWrite, kPageSize);
    pager_->Begin();
  }

  std::vector<std::uint32_t> Listed(RowLocation record) {
    return UsageMap::DecodeFrom(*pager_, record).pages();
  }
  // A new page of usage maps holding `count` empty maps.
  std::vector<RowLocation> NewMaps(PageAllocator& allocator, int count) {
    std::vector<std::uint8_t> bytes = DataPageWriter::NewPage(0);
    DataPageWriter writer(bytes, 0);
    std::vector<std::uint16_t> rows;
    for (int i = 0; i < count; ++i) rows.push_back(writer.Add(PageAllocator::NewMapRecord(0)));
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
  PageAllocator allocator(*pager_);
  const std::uint32_t end = pager_->page_count();  // 24: empty2000.mdb marks 24-511 free
  EXPECT_EQ(allocator.Allocate(DataPageWriter::NewPage(1)), end);
  EXPECT_EQ(allocator.Allocate(DataPageWriter::NewPage(1)), end + 1);
  allocator.Free(end);
  EXPECT_EQ(Listed({kGlobalMapPage, 0}).front(), end);
  EXPECT_EQ(allocator.Allocate(DataPageWriter::NewPage(1)), end);
  // Past 512 pages the map grows by 32 pages at a time, the pages past the end counting free.
  std::uint32_t last = 0;
  while (pager_->page_count() < 600) last = allocator.Allocate(DataPageWriter::NewPage(1));
  UsageMap global = UsageMap::DecodeFrom(*pager_, {kGlobalMapPage, 0});
  EXPECT_EQ(global.end_page(), 608u);
  EXPECT_TRUE(global.pages().empty());  // every page inside the file is in use
  EXPECT_EQ(global.beyond_file(), 608u - 600u);
  allocator.Free(last);
  EXPECT_EQ(Listed({kGlobalMapPage, 0}), std::vector<std::uint32_t>{last});
  EXPECT_THROW(allocator.Free(1), JetError);
}

TEST_F(PageAllocatorTest, UsageMapsGrowInlineThenThroughMapPages) {
  PageAllocator allocator(*pager_);
  // 56 maps fill most of their page, so that one of them soon has no room to grow inline.
  std::vector<RowLocation> maps = NewMaps(allocator, 56);
  std::set<std::uint32_t> model;
  auto put = [&](std::uint32_t page) {
    allocator.AddToMap(maps[0], page);
    model.insert(page);
  };
  put(30);
  put(511);
  EXPECT_EQ(UsageMap::DecodeFrom(*pager_, maps[0]).kind(), UsageMap::Kind::kInline);
  put(700);  // grows inline: 700 lies past the 512 pages of a new map
  UsageMap grown = UsageMap::DecodeFrom(*pager_, maps[0]);
  EXPECT_EQ(grown.kind(), UsageMap::Kind::kInline);
  EXPECT_EQ(grown.end_page(), 704u);
  // Pages listed must exist for the reader to list them.
  while (pager_->page_count() < 70000) pager_->Append(std::vector<std::uint8_t>(kPageSize, 0));
  put(69000);  // no room on the page for an inline map this long
  UsageMap reference = UsageMap::DecodeFrom(*pager_, maps[0]);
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

}  // namespace
}  // namespace drelko::jet
