// The writer's entry life cycle: an aborted entry leaves nothing, whether it
// was still in the buffer or already on disk, and an entry never ends up
// with sizes its local header cannot hold.
#include <gtest/gtest.h>

#include <zlib.h>
#include <string>
#include <vector>

#include "job/zip/deflate.h"
#include "job/zip/zip_writer.h"
#include "temp_tree.h"

using namespace tolvane;
using testing_support::TempTree;
using testing_support::zip_names_checked;

namespace {

void add(ZipWriter& w, const std::string& name, const std::string& content) {
  w.begin_entry({name, 1773585005, 0100644, content.size()});
  Deflater d;
  const auto* p = reinterpret_cast<const std::uint8_t*>(content.data());
  Bytes out;
  d.compress({p, content.size()}, true, out);
  w.append_compressed(out.data(), out.size(), content.size());
  const auto crc = static_cast<std::uint32_t>(crc32_z(0, p, content.size()));
  ASSERT_TRUE(w.finish_entry(crc, content.size()));
}

// Random bytes do not compress, so the entry outgrows the write buffer.
std::string incompressible(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (auto& c : s) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  return s;
}

TEST(ZipWriter, AbortedEntryLeavesNothingWhereverItsBytesWere) {
  const std::size_t sizes[] = {10, 3 * ZipWriter::buffer_nbytes};
  for (const std::size_t size : sizes) {
    TempTree t;
    OutputFile out;
    ASSERT_TRUE(out.create_new(t.root() / "a.zip"));
    ZipWriter w(out);
    add(w, "before.txt", "before");
    w.begin_entry({"dropped.bin", 0, 0100644, size});
    const std::string junk = incompressible(size);
    w.append_compressed(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size(), size);
    w.abort_entry();
    add(w, "after.txt", "after");
    w.finish_archive();
    out.close();
    EXPECT_EQ(zip_names_checked(t.root() / "a.zip"),
              (std::vector<std::string>{"before.txt", "after.txt"}))
        << "aborted entry of " << size << " bytes";
    EXPECT_EQ(w.entry_count(), 2u);
  }
}

// The largest file the destination holds is the archive's largest size:
// it may reach it exactly; the append that would pass it throws, and
// nothing of it is written, whether it would go to the buffer or straight
// to the file.
TEST(ZipWriter, NeverGrowsPastItsSizeLimit) {
  for (const std::size_t piece : {std::size_t{100}, 2 * ZipWriter::buffer_nbytes}) {
    SCOPED_TRACE(piece);
    TempTree t;
    OutputFile out;
    ASSERT_TRUE(out.create_new(t.root() / "a.zip"));
    ZipWriter w(out);
    w.begin_entry({"big.bin", 0, 0100644, 4 * piece});
    const std::uint64_t limit = w.size_nbytes() + piece + 1;
    w.set_size_limit(limit);
    const std::string data = incompressible(piece);
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    w.append_compressed(p, piece, piece);
    w.append_compressed(p, 1, 1);
    EXPECT_EQ(w.size_nbytes(), limit) << "exactly at the limit";
    try {
      w.append_compressed(p, 1, 1);
      ADD_FAILURE() << "grew past the limit";
    } catch (const PastDestinationLimit& e) {
      EXPECT_EQ(e.limit_nbytes, limit);
    }
    EXPECT_EQ(w.size_nbytes(), limit);
  }
}

TEST(ZipWriter, RefusesSizesTheLocalHeaderCannotHold) {
  TempTree t;
  OutputFile out;
  ASSERT_TRUE(out.create_new(t.root() / "a.zip"));
  ZipWriter w(out);
  add(w, "kept.txt", "kept");
  const std::uint64_t before = w.size_nbytes();
  // Listed small, then grown past 4 GiB while read: no room for ZIP64 sizes.
  w.begin_entry({"grew.log", 0, 0100644, 100});
  const std::uint8_t data[3] = {3, 0, 0};
  w.append_compressed(data, 2, 0);
  EXPECT_FALSE(w.finish_entry(0, zip::max32));
  EXPECT_EQ(w.size_nbytes(), before);
  w.finish_archive();
  out.close();
  EXPECT_EQ(zip_names_checked(t.root() / "a.zip"), std::vector<std::string>{"kept.txt"});
}

// The writer's own guard: stored data are the file, byte for byte, so an
// entry whose data are not as long as the file is a fault of the caller.
TEST(ZipWriter, StoredEntryMustHoldTheFileAsItIs) {
  TempTree t;
  OutputFile out;
  ASSERT_TRUE(out.create_new(t.root() / "a.zip"));
  ZipWriter w(out);
  const std::string data = incompressible(5000);
  const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
  const auto crc = static_cast<std::uint32_t>(crc32_z(0, p, data.size()));
  w.begin_entry({"stored.bin", 1773585005, 0100644, data.size(), true});
  w.append_compressed(p, data.size(), data.size());
  ASSERT_TRUE(w.finish_entry(crc, data.size()));
  w.begin_entry({"short.bin", 1773585005, 0100644, data.size(), true});
  w.append_compressed(p, data.size() - 1, data.size());
  EXPECT_THROW(w.finish_entry(crc, data.size()), std::logic_error);
  w.abort_entry();
  w.finish_archive();
  out.close();
  EXPECT_EQ(zip_names_checked(t.root() / "a.zip"), std::vector<std::string>{"stored.bin"});
}

}  // namespace
