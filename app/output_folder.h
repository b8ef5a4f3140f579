// Where the captures go: the folder `img` beside the executable when it can
// be written (a portable copy), otherwise a folder `lorimet` in the user's
// pictures folder (an installed program, whose folder belongs to the system).
#pragma once

#include <string>
#include <string_view>

namespace app {

// Makes the first usable output folder and returns its path (UTF-8): `img`
// in `exeFolder` (unless that is a system program folder), then `lorimet`
// in each of the desktop's pictures folders.
// A folder is usable when it exists, or can be made, and a file can be
// created in it. When none is, returns the `img` path, and saving there
// reports the failure.
std::string ChooseOutputFolder(const std::string& exeFolder);

// Whether `folder` is one of the system's program folders (/usr/bin and
// the like), where a program run with the rights to write there (root)
// must still not scatter captures.
bool IsSystemProgramFolder(std::string_view folder);

// Whether a file can be created in `folder` (made first, with its parents,
// when missing). The probe file is removed again.
bool MakeWritableFolder(const std::string& folder);

}  // namespace app
