/*
 * Prints one row per sample chunk while the check runs, then the verdict and warnings. The column
 * header goes out first, and a callback given to Check formats each row, so no row is stored. Rows
 * of an invalid file may therefore precede its verdict.
 */
#include "chunk_table.h"

#include <string>

#include "byte_view.h"

namespace avicheck {

int PrintChunkTable(const ByteView& bytes, bool strict, bool csv, const std::string& name,
                    FILE* out, FILE* err) {
  Options options = FormatLevel();
  options.strict = strict;
  if (csv) {
    fprintf(out, "segment,offset,id,stream,number,size,key,time\n");
    // Ids pass through Printable, whose temporary string lives until fprintf returns. An unknown
    // key flag leaves its field empty, unlike 0.
    options.onChunk = [out](const ChunkRow& r) {
      fprintf(out, "%u,%llu,%s,%d,%llu,%u,%s,%.6f\n", r.segment,
              static_cast<unsigned long long>(r.offset), Printable(r.id).c_str(), r.stream,
              static_cast<unsigned long long>(r.number), r.size,
              r.key < 0 ? ""
              : r.key   ? "1"
                        : "0",
              r.time);
    };
  } else {
    fprintf(out, "%7s %14s %-6s %6s %10s %10s %4s %14s\n", "segment", "offset", "id", "stream",
            "number", "size", "key", "time");
    options.onChunk = [out](const ChunkRow& r) {
      fprintf(out, "%7u %14llu %-6s %6d %10llu %10u %4s %14.6f\n", r.segment,
              static_cast<unsigned long long>(r.offset), Printable(r.id).c_str(), r.stream,
              static_cast<unsigned long long>(r.number), r.size,
              r.key < 0 ? "?"
              : r.key   ? "key"
                        : "-",
              r.time);
    };
  }
  Report report = Check(bytes, options);
  // In CSV mode the verdict goes elsewhere, so that out holds nothing but the table.
  FILE* verdict = csv ? err : out;
  fprintf(verdict, "%s: %s\n", name.c_str(), Verdict(report).c_str());
  for (const Warning& w : report.warnings)
    fprintf(verdict, "  warning at offset %llu: %s\n", static_cast<unsigned long long>(w.offset),
            w.text.c_str());
  return ExitStatus(report);
}

}  // namespace avicheck
