// The in-memory tape image: a description, a baud rate and up to MAX_RECORDS records.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr uint32_t MAX_RECORDS = 512;
constexpr uint32_t MAX_RECORD_DATA = 2048;
constexpr uint32_t MAX_NAME = 255;
constexpr uint32_t STD_RECORD_LENGTH = 132;  // Atari block: 2 sync, control, 128 data, checksum
constexpr uint32_t DEFAULT_BAUD = 600;

// Record status codes, ordered as the report lists them.
enum RECORD_STATUS : uint8_t {
    REC_NONE = 0,          // not classified
    REC_STD_OK = 1,        // 132 bytes, checksum agrees
    REC_STD_BAD = 2,       // 132 bytes, checksum differs
    REC_STD_NOT_FULL = 3,  // other length, bad, a 132-byte record follows later
    REC_UNK_OK = 4,        // other length, checksum agrees
    REC_UNK_BAD = 5,       // other length, bad, no 132-byte record later
};
constexpr int REC_STATUS_COUNT = 6;

struct CAS_RECORD {
    uint8_t status;                 // RECORD_STATUS; REC_NONE until classified
    uint32_t gap;                   // gap before the record as read (ms in CAS files)
    uint32_t length;                // bytes of data in use, <= MAX_RECORD_DATA
    uint8_t data[MAX_RECORD_DATA];  // data[length - 1] is the stored checksum
};

struct CAS_FILE {
    std::FILE* stream;                // open only during one read or write
    char name[MAX_NAME + 1];          // description, always NUL-terminated
    uint32_t baud;                    // DEFAULT_BAUD until a reader sets it
    uint32_t count;                   // records in use, <= MAX_RECORDS
    CAS_RECORD records[MAX_RECORDS];  // slots at or past count stay cleared
};

void record_clear(CAS_RECORD& record);
void tape_init(CAS_FILE& image);

// 8-bit sum with end-around carry of every byte but the last; 0 for lengths 0 and 1.
uint8_t record_checksum(const CAS_RECORD& record);

// Ends a record a reader is filling in the next free slot, once got of its length bytes
// (length at most MAX_RECORD_DATA) are in its data. A record the input cut short keeps its
// length, the missing bytes 0; one that got no byte at all is dropped and its slot cleared,
// since zeros would make a record whose checksum agrees. Returns false when cut short.
bool end_read_record(CAS_FILE& image, uint32_t gap, uint32_t length, uint32_t got);

// Same length and same bytes; gap and status are not compared.
bool records_equal(const CAS_RECORD& a, const CAS_RECORD& b);
