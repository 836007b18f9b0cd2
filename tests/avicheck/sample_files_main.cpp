// Writes the capture files that the command-line tests hand to avivalidate
// and aviinspect: DIR/avi10.avi and DIR/extensible6.avi (OpenDML).
#include <stdio.h>

#include <string>

#include "capture_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: avicheck_sample_files DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::string error;
  if (!avicheck_test::WriteCapture(avicheck_test::Avi10Small(), dir + "/avi10.avi", &error) ||
      !avicheck_test::WriteCapture(avicheck_test::ExtensibleSixChannels(), dir + "/extensible6.avi",
                                   &error)) {
    fprintf(stderr, "avicheck_sample_files: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
