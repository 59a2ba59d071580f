/* SPDX-License-Identifier: MIT */
/* The plainest program that does an edit's safe job, the yardstick for what
 * an edit of xpirset costs (bench/run.sh): open the file for update, take
 * both of the tool's locks, read the record, change it as "M5 KA" does,
 * look again just before the write and write only if the record is still
 * the same, sync it to disk and close, checking every result. Nothing else:
 * no options, no waits, no start-over.
 *
 *   edit_reference FILE     (status 0 once the record is on disk)
 */
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

enum { record_size = 240, minutes_at = 186, flags_at = 190, keys_at = 196 };

static unsigned long get32(const unsigned char* p)
{
    return p[0] | (unsigned long)p[1] << 8 | (unsigned long)p[2] << 16 | (unsigned long)p[3] << 24;
}

static void put32(unsigned char* p, unsigned long value)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = (unsigned char)(value >> (8 * i));
    }
}

static int fail(const char* what)
{
    write(STDERR_FILENO, what, strlen(what));
    write(STDERR_FILENO, " failed\n", 8);
    return 255;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        return fail("usage: edit_reference FILE; the command line");
    }
    const int fd = open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0) {
        return fail("open");
    }
    struct flock range = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
    if (fcntl(fd, F_SETLK, &range) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return fail("lock");
    }
    unsigned char record[record_size];
    unsigned char again[record_size];
    if (pread(fd, record, record_size, 0) != record_size) {
        return fail("read");
    }
    unsigned char edited[record_size];
    memcpy(edited, record, record_size);
    put32(edited + minutes_at, get32(edited + minutes_at) + 5);        /* M5: 5 minutes more, */
    edited[flags_at] = (unsigned char)((edited[flags_at] & 0xFC) | 2); /* on minutes */
    put32(edited + keys_at, get32(edited + keys_at) | 1UL << 8);       /* KA: key A on */
    if (pread(fd, again, record_size, 0) != record_size ||
        memcmp(again, record, record_size) != 0) {
        return fail("second look");
    }
    if (pwrite(fd, edited, record_size, 0) != record_size || fsync(fd) != 0) {
        return fail("write");
    }
    if (close(fd) != 0) {
        return fail("close");
    }
    return 0;
}
