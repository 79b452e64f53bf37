// The archive file on its way to its final name.
//
// The archive is written to "<saida>.part" (or "<saida>.<n>.part" when that is
// taken) in the destination folder, so that an interrupted job never leaves
// a broken archive under the final name and the leftover is recognisable as
// incomplete. publish() syncs it to disk and renames it to `saida`, or to the
// next free numbered name if something appeared there meanwhile: nothing is
// ever replaced. Until published, the destructor removes the temporary file.
// Failures of the file, while it is created, written or published, name
// `saida`, never the temporary name.
// Thread rules: one thread at a time.
#pragma once

#include <filesystem>

#include "job/platform.h"

namespace tolvane {

namespace fs = std::filesystem;

class TempArchive {
 public:
  // Creates the temporary file beside `saida`; throws PlatformError.
  explicit TempArchive(const fs::path& saida);
  ~TempArchive();
  TempArchive(const TempArchive&) = delete;
  TempArchive& operator=(const TempArchive&) = delete;

  OutputFile& file() { return file_; }
  const fs::path& temp_path() const { return file_.path(); }

  // Syncs and closes the file, so that it can be read back from the disk
  // before it is published. Throws PlatformError.
  void seal();

  // Seals the file if that is not done yet and gives it its final name;
  // returns that name. Throws PlatformError (the temporary file is then
  // removed).
  fs::path publish();

 private:
  fs::path saida_;
  OutputFile file_;
  bool sealed_ = false;
  bool published_ = false;
};

}  // namespace tolvane
