/* consumer ADDRESS: connects, prints the board's identity, disconnects. */
#include <KXBert_API.h>
#include <kxbert/last_failure.h>
#include <stdio.h>

int main(int argc, char** argv) {
  /* With no address argument the program exits with 2, distinct from the 1 of a failed connection. */
  if (argc < 2) return 2;
  if (APIConnect(0, argv[1]) != 1) {
    char reason[64];
    /* Passes the 64-byte buffer and its size to fetch instance 0's last failure for printing. */
    KXBert_LastFailure(0, reason, sizeof reason);
    fprintf(stderr, "no connection: %s\n", reason);
    return 1;
  }
  printf("library %.1f, board %u, firmware %.1f\n", APIGetAPIRev(), APIReadBoardID(0), APIReadFirmwareRevision(0));
  APIDisconnect(0);
  return 0;
}
