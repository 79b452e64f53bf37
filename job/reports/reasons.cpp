/*
 * Turns the four enums of reasons into fixed names for logs and tools, one overload of kind_name
 * for each, picked by the argument's type.
 */
#include "job/reports/reasons.h"

namespace tolvane {

// The result is a string literal: it lives as long as the program, and the caller must not free
// it. File and folder kinds share this one switch.
const char* kind_name(SkipKind kind) {
  switch (kind) {
    case SkipKind::unreadable:
      return "unreadable";
    case SkipKind::not_regular:
      return "not_regular";
    case SkipKind::broken_link:
      return "broken_link";
    case SkipKind::name_too_long:
      return "name_too_long";
    case SkipKind::shrank:
      return "shrank";
    case SkipKind::grew_past_4gib:
      return "grew_past_4gib";
    case SkipKind::cloud_not_fetched:
      return "cloud_not_fetched";
    case SkipKind::folder_unreadable:
      return "folder_unreadable";
    case SkipKind::link_not_followed:
      return "link_not_followed";
    case SkipKind::folder_repeated:
      return "folder_repeated";
  }
  // Only a value outside the enum gets here, such as one cast from an integer, so the caller never
  // receives null.
  return "?";
}

const char* kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::system:
      return "system";
    case FailureKind::no_file_readable:
      return "no_file_readable";
    case FailureKind::internal:
      return "internal";
    case FailureKind::archive_mismatch:
      return "archive_mismatch";
    case FailureKind::destination_limit:
      return "destination_limit";
  }
  return "?";
}

// `other` is a cause like the rest and has its own name; "?" is kept for values outside the enum.
const char* kind_name(SystemCause cause) {
  switch (cause) {
    case SystemCause::other:
      return "other";
    case SystemCause::in_use:
      return "in_use";
    case SystemCause::no_permission:
      return "no_permission";
    case SystemCause::vanished:
      return "vanished";
    case SystemCause::cloud_unavailable:
      return "cloud_unavailable";
    case SystemCause::not_as_listed:
      return "not_as_listed";
  }
  return "?";
}

// A new enumerator needs its case here, or it prints as "?".
const char* kind_name(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::renamed:
      return "renamed";
    case NoticeKind::changed_while_read:
      return "changed_while_read";
  }
  return "?";
}

}  // namespace tolvane
