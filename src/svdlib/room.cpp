/* Storage for the numbers of a matrix file, sized by what the file has
 * shown it holds rather than by what its header declares. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "matrixfiles.h"

/* Items a stream whose size is unknown (a pipe) gets room for first. */
static const long FIRST_ROOM_OF_A_STREAM = 1024;

/* Bytes left to read in a regular file, or -1 for any other stream. */
static long bytesLeft(FILE *file) {
  struct stat info;
  const long at = ftell(file);
  if (at < 0 || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return info.st_size > at ? (long)info.st_size - at : 0;
}

FileRoom svdFileRoom(FILE *file, long declared, long bytes) {
  const long left = bytesLeft(file);
  /* The last number of a text file needs no separator behind it. */
  const long fit = left < 0 ? FIRST_ROOM_OF_A_STREAM : (left + 1) / bytes;
  FileRoom room = {0, declared < fit ? declared : fit, declared};
  return room;
}

long svdRoomFor(FileRoom *room, long need) {
  if (need <= room->room && room->room > 0) return 0;
  long grown = room->room ? 2 * room->room : room->first;
  if (grown < need) grown = need;
  if (grown > room->most) grown = room->most;
  if (grown < 1) grown = 1;
  room->room = grown;
  return grown;
}

void *svdResize(void *array, long count, size_t size, const char *label) {
  void *grown = realloc(array, (size_t)count * size);
  if (!grown) perror(label);
  return grown;
}
