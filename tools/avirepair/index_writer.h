// Writes the index chunks a plan placed: the standard indexes and the
// idx1 behind the last data, and an idx1 in the first segment's room.
// Streamed through a small buffer: no index is ever built whole in memory.
#ifndef ORVELLA_TOOLS_AVIREPAIR_INDEX_WRITER_H
#define ORVELLA_TOOLS_AVIREPAIR_INDEX_WRITER_H

#include <string>

#include "avi_header.h"
#include "chunk_scan.h"
#include "index_plan.h"
#include "random_access_file.h"

namespace avirepair {

bool WriteIndexes(const AviHeader& header, const ScanResult& scan, const IndexPlan& plan,
                  RandomAccessFile& out, std::string* error);

}  // namespace avirepair

#endif
