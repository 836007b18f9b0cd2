// The per-chunk table of aviinspect --chunks: every sample chunk in file
// order with its offset, size, key flag (from the indexes) and start time,
// written as it is found, so a file of any length lists in bounded memory.
#ifndef ORVELLA_TOOLS_AVICHECK_CHUNK_TABLE_H
#define ORVELLA_TOOLS_AVICHECK_CHUNK_TABLE_H

#include <stdio.h>

#include <string>

#include "avi_check.h"

namespace avicheck {

// Writes the table to out and the verdict to err (CSV) or out (text);
// gives the exit status of the check.
int PrintChunkTable(const ByteView& bytes, bool strict, bool csv, const std::string& name,
                    FILE* out, FILE* err);

}  // namespace avicheck

#endif
