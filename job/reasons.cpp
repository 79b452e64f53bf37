/*
 * Gives skip and failure kinds their fixed text names, through overloads picked by the argument's
 * type.
 */
#include "job/reasons.h"

namespace tolvane {

const char* kind_name(SkipKind kind) {
  switch (kind) {
    case SkipKind::unreadable:
      return "unreadable";
    case SkipKind::not_regular:
      return "not_regular";
    case SkipKind::name_too_long:
      return "name_too_long";
    case SkipKind::shrank:
      return "shrank";
    case SkipKind::grew_past_4gib:
      return "grew_past_4gib";
  }
  // Reached by a value that no case names. Without a default label, compilers that warn of
  // unhandled enumerators can point out a new kind.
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
  }
  return "?";
}

}  // namespace tolvane
