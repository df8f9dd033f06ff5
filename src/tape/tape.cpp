#include "tape/tape.h"

#include <cstring>

void record_clear(CAS_RECORD& record) {
    record.status = REC_NONE;
    record.gap = 0;
    record.length = 0;
    std::memset(record.data, 0, sizeof record.data);
}

void tape_init(CAS_FILE& image) {
    image.stream = nullptr;
    std::memset(image.name, 0, sizeof image.name);
    image.baud = DEFAULT_BAUD;
    image.count = 0;
    for (CAS_RECORD& record : image.records)
        record_clear(record);
}

uint8_t record_checksum(const CAS_RECORD& record) {
    if (record.length < 2) return 0;
    // Adding with end-around carry step by step gives 0 for a plain sum of 0 and
    // 1 + (sum - 1) mod 255 otherwise. The plain sum is taken in runs of 256 bytes, which
    // fit a 16-bit total: the compiler then adds 16 bytes at a time in narrow lanes.
    const uint32_t n = record.length <= MAX_RECORD_DATA ? record.length - 1 : MAX_RECORD_DATA - 1;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n;) {
        const uint32_t run_end = n - i > 256 ? i + 256 : n;
        uint16_t run = 0;
        for (; i < run_end; ++i)
            run = static_cast<uint16_t>(run + record.data[i]);
        sum += run;
    }
    if (sum == 0) return 0;
    return static_cast<uint8_t>(1 + (sum - 1) % 255);
}

bool end_read_record(CAS_FILE& image, uint32_t gap, uint32_t length, uint32_t got) {
    CAS_RECORD& record = image.records[image.count];
    if (length > 0 && got == 0) {
        record_clear(record);
        return false;
    }
    std::memset(record.data + got, 0, length - got);
    record.gap = gap;
    record.length = length;
    ++image.count;
    return got == length;
}

bool records_equal(const CAS_RECORD& a, const CAS_RECORD& b) {
    if (a.length != b.length) return false;
    const uint32_t n = a.length <= MAX_RECORD_DATA ? a.length : MAX_RECORD_DATA;
    return std::memcmp(a.data, b.data, n) == 0;
}
