// Whether a name a run will write is a file it reads, or another name it writes: checked for
// every name to be written before anything is written.
#pragma once

// The index in written (the output first, then any others, such as the map) of the first name
// that is the same file as a read or as a written name before it, or -1 when none is. The
// same file is the same device and inode, whatever kind of file it is, symbolic links
// followed, so a second name or a link is caught too; two nodes of one block device are one
// disk. A character device (a null device) may be named twice. A name that is not there yet
// is the same as another only when both would be made at one place.
int first_written_clash(const char* const* reads, int read_count, const char* const* written,
                        int written_count);
