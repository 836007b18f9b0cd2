/*
 * Opens a regular file and reads it by position through one stream. Open must succeed first: it
 * records the size that ReadAt checks its ranges against. Either call leaves its reason in error_
 * when it fails.
 */
#include "file_source.h"

#include <filesystem>
#include <system_error>

namespace orvella {
namespace read {

namespace fs = std::filesystem;

bool FileSource::Open(const std::string& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  // Tested before ec, which a missing path may set too, so that it gets the plainer message.
  if (status.type() == fs::file_type::not_found) {
    error_ = path == "/dev/stdin" ? "standard input cannot be read by position on this system; "
                                    "save the stream to a file and give its path"
                                  : "no such file";
    return false;
  }
  if (ec) {
    error_ = "cannot open the file (" + ec.message() + ")";
    return false;
  }
  // Settled before the open below, which could block on a pipe that has no writer.
  if (status.type() == fs::file_type::fifo || status.type() == fs::file_type::socket) {
    error_ =
        "it is a pipe, not a file; the file is read by position, so save the stream to a "
        "file first";
    return false;
  }
  if (status.type() == fs::file_type::directory) {
    error_ = "it is a folder, not a file";
    return false;
  }
  if (status.type() != fs::file_type::regular) {
    error_ = "it is not a regular file (a device or terminal?); give the path of an AVI file";
    return false;
  }
  in_.open(path, std::ios::binary);
  if (!in_) {
    error_ = "cannot open the file (no permission to read it?)";
    return false;
  }
  in_.seekg(0, std::ios::end);
  std::streamoff end = in_.tellg();
  if (!in_ || end < 0) {
    error_ = "cannot tell the file's size";
    return false;
  }
  size_ = static_cast<uint64_t>(end);
  return true;
}

bool FileSource::ReadAt(uint64_t at, uint8_t* out, size_t length) {
  // Subtracting keeps the test from overflowing: with size_ 100, at 96 and length 8, 8 > 4 is
  // refused.
  if (at > size_ || length > size_ - at) {
    error_ = "the file ends at " + std::to_string(size_) + " bytes, before offset " +
             std::to_string(at + length);
    return false;
  }
  if (length == 0) return true;
  // Seeking fails while a failure bit is set, so the state is reset first.
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(at), std::ios::beg);
  if (in_) in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(length));
  // size_ dates from Open, so a file that has shrunk since shows up here as a short read.
  if (!in_ || in_.gcount() != static_cast<std::streamsize>(length)) {
    in_.clear();
    error_ = "read error at offset " + std::to_string(at) +
             " (the file may have shrunk or the "
             "device failed)";
    return false;
  }
  return true;
}

}  // namespace read
}  // namespace orvella
