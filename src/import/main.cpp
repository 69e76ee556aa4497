// pelk-import: fills Pelk's news database and inbox from SOUP packets.
#include "core/startup.h"
#include "import/cli.h"

int main(int argc, char **argv) {
  return runMain(pelkImportMain, argc, argv, "pelk-import: out of memory\n");
}
