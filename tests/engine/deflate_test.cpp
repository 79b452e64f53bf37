// The encoders: parts compressed apart join into one ordinary DEFLATE stream,
// whatever mix of compressed and stored parts and wherever the data are cut;
// the probe stores only what DEFLATE would not shrink.
#include <gtest/gtest.h>

#include <zlib.h>
#include <string>
#include <vector>

#include "job/zip/deflate.h"
#include "temp_tree.h"

using namespace tolvane;
using testing_support::random_bytes;

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string text(std::size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i)
    s += "linha " + std::to_string(i * 7919 % 1000) + (i % 3 ? " do relatorio\n" : " anexo\n");
  s.resize(n);
  return s;
}

// Inflates `stream` with zlib: the data, or "" with `ok` false when the
// stream is broken, ends before its last byte, or does not end.
std::string inflate_all(const Bytes& stream, bool& ok) {
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  std::string out;
  char buf[1 << 16];
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // the input ran out first
  }
  ok = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return ok ? out : std::string();
}

TEST(Deflater, PartsJoinIntoOneStreamWhereverTheDataAreCut) {
  const std::string noise = random_bytes(300'000, 1);
  const struct {
    const char* what;
    std::string data;
    std::size_t part_nbytes;
    bool stored_odd_parts;  // every other part as stored blocks
  } cases[] = {
      {"text in parts of 100 000", text(450'000), 100'000, false},
      {"random bytes in parts of 70 000", noise, 70'000, false},
      {"text and stored parts by turns", text(450'000), 100'000, true},
      {"parts of 20 bytes, below what libdeflate compresses", text(205), 20, false},
      {"parts of one byte", "abc", 1, false},
      {"one byte repeated", std::string(500'000, 'a'), 131'072, false},
      {"stored parts longer than a stored block", noise, 150'000, true},
      {"one part", text(10'000), 10'000, false},
  };
  Deflater deflater;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto data = bytes_of(c.data);
    Bytes stream, part;
    std::size_t index = 0;
    for (std::size_t at = 0; at < data.size(); at += c.part_nbytes, ++index) {
      const auto piece = data.subspan(at, std::min(c.part_nbytes, data.size() - at));
      const bool last = at + piece.size() == data.size();
      if (c.stored_odd_parts && index % 2 == 1)
        store_blocks(piece, last, part);
      else
        deflater.compress(piece, last, part);
      // A part left open never ends the stream, so the whole inflates only
      // once the last part is there.
      if (!last) {
        bool ended = false;
        Bytes alone = part;
        inflate_all(alone, ended);
        EXPECT_FALSE(ended) << "part " << index << " ends the stream";
      }
      stream.insert(stream.end(), part.begin(), part.end());
    }
    bool ok = false;
    const std::string inflated = inflate_all(stream, ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(inflated == c.data) << "inflates to other bytes";
  }
}

// A worker's Deflater compresses file after file. After a small input our
// libdeflate puts back only what that input set in its match finder, instead
// of clearing all of it for the next: an entry left behind would point the
// next input's matches at bytes it does not hold (ahead of the match, or past
// its end). So each input, after every kind and size of input before it,
// must give the bytes a new Deflater gives, and inflate to itself. The same
// input twice in a row is the sharpest case: every entry left behind would
// be found again.
TEST(Deflater, EachInputCompressesAsIfItWereTheFirst) {
  const std::string noise = random_bytes(70'000, 3);
  const std::string prose = text(70'000);
  std::vector<std::string> inputs;
  // Around the small path's end (2048 bytes), libdeflate's own threshold for
  // storing tiny inputs (31), and inputs larger than the match window.
  for (const std::size_t n :
       {0, 1, 2, 3, 4, 5, 31, 32, 63, 64, 65, 185, 2047, 2048, 2049, 5000, 40'000, 70'000}) {
    inputs.push_back(prose.substr(0, n));
    inputs.push_back(prose.substr(0, n));
    inputs.push_back(noise.substr(n % 977, n));
    inputs.push_back(std::string(n, 'a'));
    inputs.push_back(prose.substr(n % 1013, n));
  }
  // Small after large and large after small, at both ends of the small path.
  for (const std::size_t n : {2048, 40'000, 2049, 64, 70'000, 185, 2048, 2048})
    inputs.push_back(prose.substr(n % 501, n));
  Deflater reused;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i) + " of " + std::to_string(inputs[i].size()));
    Bytes out, fresh_out;
    reused.compress(bytes_of(inputs[i]), true, out);
    Deflater fresh;
    fresh.compress(bytes_of(inputs[i]), true, fresh_out);
    EXPECT_TRUE(out == fresh_out) << "other bytes than a new Deflater's";
    bool ok = false;
    EXPECT_TRUE(inflate_all(out, ok) == inputs[i] && ok) << "does not inflate to its input";
  }
}

TEST(Deflater, AnEmptyFileIsTheTwoByteEmptyStream) {
  Deflater deflater;
  Bytes out;
  deflater.compress({}, true, out);
  EXPECT_EQ(out, (Bytes{0x03, 0x00}));
  // An empty part that is not the last adds nothing to the stream.
  deflater.compress({}, false, out);
  EXPECT_TRUE(out.empty());
}

TEST(Probe, StoresOnlyWhatDeflateWouldNotShrink) {
  const std::string noise = random_bytes(2 << 20, 2);
  std::string repeated;  // random, but each 16 KiB repeated within DEFLATE's reach
  while (repeated.size() < 200'000) repeated += noise.substr(0, 16 * 1024);
  std::string few_values;  // random over 200 byte values: about 4 % to gain
  for (const char c : noise.substr(0, 100'000))
    few_values += static_cast<char>(static_cast<unsigned char>(c) % 200);
  const struct {
    const char* what;
    std::string data;
    bool worth;
  } cases[] = {
      {"random bytes, too few to probe", noise.substr(0, Probe::min_nbytes - 1), true},
      {"random bytes, just enough to probe", noise.substr(0, Probe::min_nbytes), false},
      {"random bytes, one sample", noise.substr(0, Probe::sample_nbytes), false},
      {"random bytes, sampled in slices", noise, false},
      {"text", text(100'000), true},
      {"random bytes repeated", repeated, true},
      {"random over 200 byte values", few_values, true},
      {"text with random bytes in its middle",
       text(500'000) + noise.substr(0, 1'000'000) + text(500'000), true},
      {"random bytes with text at the end", noise + text(20'000), true},
  };
  Probe probe;
  for (const auto& c : cases) EXPECT_EQ(probe.worth_deflating(bytes_of(c.data)), c.worth) << c.what;
}

}  // namespace
