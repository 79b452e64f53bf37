// The message by which another start of the program hands its folders to the
// running one, and the answer it gets back. Byte layout (integers unsigned,
// little-endian):
//
//   request: version (1 byte, instance_message_version)
//            payload_nbytes (4 bytes), then the payload:
//              folder_count (4 bytes), then per folder:
//              path_nbytes (4 bytes) and the path in UTF-8
//   answer:  one byte, instance_answer_received or instance_answer_refused
//
// An empty folder list is a request too: it only asks the running program to
// come to the front. "received" is sent once the whole request has been read
// and understood and its folders have been taken by the window, so that the
// sender knows they are in hand before it ends; a request of another
// version, one that does not add up, or one that a closing window does not
// take, is refused, and the sender then keeps its folders.
//
// Pure functions on bytes; any thread.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <cstdint>

inline constexpr std::uint8_t instance_message_version = 1;
inline constexpr char instance_answer_received = '\x01';
inline constexpr char instance_answer_refused = '\x00';

// A payload larger than this is not a request of ours (a path holds at most
// some 100 KB of UTF-8; the bound only stops a garbled length from making the
// reader wait for, or keep, gigabytes).
inline constexpr std::uint32_t instance_payload_max_nbytes = 64u << 20;

QByteArray encode_instance_request(const QStringList& folders);

enum class RequestParse {
  incomplete,  // more bytes are needed
  complete,    // `folders` holds the request's list
  malformed,   // another version, or sizes that do not add up
};

// Reads the request at the start of `bytes` (all that has arrived so far).
RequestParse parse_instance_request(const QByteArray& bytes, QStringList& folders);
