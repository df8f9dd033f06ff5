// Records the merge left out, rebuilt from the damaged copies that recordings hold of them. A
// pass that lost a record altogether puts the three reads out of step there: the steps write
// the records around it and the damaged copies the other two passes hold of it are outvoted or
// passed over. At the end of the merge, each read's damaged records that no output record
// stands for are found between the output records their read shares; copies of one record in
// two or three reads, lying between the same output records, are put to the soft vote, by the
// repair's rules: every bit beyond the floor, and the checksum holding as it is.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/read_set.h"
#include "tape/tape.h"

// A record rebuilt from copies that no output record stands for.
struct RebuiltRecord {
    ReadSet reads;  // the reads whose copies voted
    uint32_t position[3];
    uint32_t slot;        // where it goes in the output: in front of the record there, if any
    uint32_t bytes_from;  // its bytes in the rebuild's byte store
    uint32_t length;
    uint32_t order;  // found in the order of its first copy's read and position
};

struct SoftRebuild {
    std::vector<RebuiltRecord> records;  // by slot, then by their copies' places, both falling
    std::vector<uint8_t> bytes;
};

// The records to rebuild, to be written in their order (each at its slot, moving those at and
// after it up by one): none unless two of the reads carry soft values.
SoftRebuild find_soft_rebuild(const TapeImage* const reads[3], const TapeImage& output,
                              ChecksumRule rule);
