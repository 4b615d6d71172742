#pragma once

#include <QString>

// A check made before TagLib parses a file. TagLib follows nested MP4 atoms and ID3v2
// chapter frames recursively, so a crafted file with a hundred thousand levels overflows the
// stack of whichever thread reads it. The check walks the same structures without recursion
// and refuses a file nested deeper than any real one is.
namespace tag_nesting {

// Far above real files (an MP4 tag sits about seven atoms deep; chapters nest once or twice)
// and far below what would strain a reading thread's stack.
inline constexpr int MAX_DEPTH = 64;

// Empty when the file may be given to TagLib; otherwise the reason it is refused as damaged.
// Reads only the structure headers; a file that cannot be opened passes (TagLib will say so).
QString nesting_problem(const QString &path);

}  // namespace tag_nesting
