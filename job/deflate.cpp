#include "job/deflate.h"

#include <climits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace tolvane {

struct Deflater::State {
  z_stream z{};
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(out_buffer_nbytes);
};

Deflater::Deflater() : state_(std::make_unique<State>()) {
  // windowBits -15: raw DEFLATE with a 32 KiB window, as ZIP stores it.
  if (deflateInit2(&state_->z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
}

Deflater::~Deflater() { deflateEnd(&state_->z); }

void Deflater::reset() { deflateReset(&state_->z); }

void Deflater::feed(const std::uint8_t* data, std::size_t nbytes, bool last,
                    const Emit& emit) {
  z_stream& z = state_->z;
  // avail_in is 32-bit: feed huge inputs in slices.
  constexpr std::size_t max_slice = UINT_MAX / 2;
  do {
    const std::size_t slice = nbytes < max_slice ? nbytes : max_slice;
    const bool final_slice = last && slice == nbytes;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(slice);
    const int flush = final_slice ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      z.next_out = state_->out.data();
      z.avail_out = static_cast<uInt>(state_->out.size());
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR)
        throw std::logic_error("zlib deflate: stream state corrupted");
      const std::size_t produced = state_->out.size() - z.avail_out;
      if (produced > 0) emit(state_->out.data(), produced);
    } while (z.avail_out == 0 || (final_slice && rc != Z_STREAM_END));
    data += slice;
    nbytes -= slice;
  } while (nbytes > 0);
}

}  // namespace tolvane
