// Folder and file helpers of the GIF assembly.
#pragma once

#include <string>

// True when the UTF-8 path (wildcards * and ? allowed in its last component)
// matches at least one file or folder. False for any failure.
bool PathExists(const std::string& path);
// Empties the folder: files deleted (read-only ones too), sub-folders emptied
// and removed. The folder itself stays. Failures are skipped silently.
void DeleteFolderContents(const std::string& folder);
