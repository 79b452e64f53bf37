/*
 * Turns a folder list into one length-prefixed request and back. The parser keeps no state between
 * calls and starts again from the first byte each time: it judges the header, then asks for the
 * announced payload, then walks it with one offset that read_u32 moves forward. Sizes are checked
 * before the bytes they cover are read.
 */
#include "app/instance/instance_message.h"

namespace {

constexpr qsizetype header_nbytes = 1 + 4;

void append_u32(QByteArray& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.append(static_cast<char>((value >> shift) & 0xff));
}

// Reads 4 bytes at `at`; false when they are not all there.
bool read_u32(const QByteArray& bytes, qsizetype& at, std::uint32_t& value) {
  // On false, both at and value are left as they were.
  if (bytes.size() - at < 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  at += 4;
  return true;
}

}  // namespace

QByteArray encode_instance_request(const QStringList& folders) {
  QByteArray payload;
  append_u32(payload, static_cast<std::uint32_t>(folders.size()));
  for (const QString& folder : folders) {
    const QByteArray utf8 = folder.toUtf8();
    append_u32(payload, static_cast<std::uint32_t>(utf8.size()));
    payload.append(utf8);
  }
  QByteArray request;
  request.append(static_cast<char>(instance_message_version));
  append_u32(request, static_cast<std::uint32_t>(payload.size()));
  return request + payload;
}

RequestParse parse_instance_request(const QByteArray& bytes, QStringList& folders) {
  if (bytes.isEmpty()) return RequestParse::incomplete;
  if (static_cast<std::uint8_t>(bytes[0]) != instance_message_version)
    return RequestParse::malformed;
  qsizetype at = 1;
  std::uint32_t payload_nbytes = 0;
  if (!read_u32(bytes, at, payload_nbytes)) return RequestParse::incomplete;
  if (payload_nbytes > instance_payload_max_nbytes) return RequestParse::malformed;
  // One folder of 4 UTF-8 bytes makes a payload of 4 + 4 + 4 = 12, so end is 17.
  const qsizetype end = header_nbytes + static_cast<qsizetype>(payload_nbytes);
  if (bytes.size() < end) return RequestParse::incomplete;
  if (bytes.size() > end) return RequestParse::malformed;  // one request per connection

  // The whole payload is here: every size inside it must fit in it exactly.
  const QByteArray payload = bytes.left(end);
  std::uint32_t count = 0;
  if (!read_u32(payload, at, count)) return RequestParse::malformed;
  QStringList read;
  // A count too large for the payload fails at the first length that is not there; nothing is
  // reserved from it.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t path_nbytes = 0;
    // The difference cannot be negative, since read_u32 never moves past the payload's end.
    if (!read_u32(payload, at, path_nbytes) || path_nbytes > static_cast<std::uint32_t>(end - at))
      return RequestParse::malformed;
    read << QString::fromUtf8(payload.constData() + at, static_cast<qsizetype>(path_nbytes));
    at += path_nbytes;
  }
  if (at != end) return RequestParse::malformed;
  // Written only on success, so a failed parse leaves the caller's list alone.
  folders = read;
  return RequestParse::complete;
}
