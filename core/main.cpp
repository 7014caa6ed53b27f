/*
 * Passes the process arguments to runQrax and returns its exit code.
 */
#include "core/driver.h"

int main(int argc, char** argv) {
  return qrax::runQrax(argc, argv);
}
